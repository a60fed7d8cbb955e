#include "ingest_run.h"

#include <cstdio>
#include <mutex>
#include <thread>

#include "db_url.h"
#include "ingest_decode.h"

namespace ingest {
namespace {

std::mutex stop_mu;
console::Client *active = nullptr;
std::atomic<bool> stopping{false};

bool write_batch(store::Store *db, const store::Batch &b) {
    for (bool told = false;;) {
        if (db->write(b))
            return true;
        if (!told)
            fprintf(stderr, "iot-ingest: cannot write %zu rows: %s; trying again every second\n", b.size(),
                    db->error().c_str());
        told = true;
        if (stopping)
            return false;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

void count(const store::Batch &b, Totals *t) {
    t->records += long(b.records.size());
    t->answers += long(b.answers.size());
    t->rejects += long(b.rejects.size());
    t->batches += 1;
}

} // namespace

void request_stop() {
    std::lock_guard<std::mutex> lk(stop_mu);
    stopping = true;
    if (active)
        active->interrupt();
}

int run(const console::Options &o, Totals *totals) {
    std::string err;
    std::unique_ptr<store::Store> db = store::Store::open(o.db, &err);
    if (!db) {
        fprintf(stderr, "iot-ingest: %s\n", err.c_str());
        return 2;
    }
    console::BrokerOptions broker = o.broker;
    if (broker.client_id.empty())
        broker.client_id = kDefaultClientId;
    // A broker that is not up yet is waited for, once a second, until a stop request.
    auto owned = std::make_unique<console::Client>();
    for (bool told = false; !owned->connect(broker, &err); told = true) {
        if (!told)
            fprintf(stderr, "iot-ingest: %s; waiting for the broker\n", err.c_str());
        if (stopping)
            return 0;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        owned = std::make_unique<console::Client>();
    }
    console::Client &client = *owned;
    for (const char *t : kTopics)
        if (!client.subscribe(t)) {
            fprintf(stderr, "iot-ingest: cannot subscribe %s\n", t);
            return 2;
        }
    {
        std::lock_guard<std::mutex> lk(stop_mu);
        active = &client;
        if (stopping)
            client.interrupt();
    }
    fprintf(stderr, "iot-ingest: storing what %s:%d delivers to %s into %s\n", broker.host.c_str(), broker.port,
            broker.client_id.c_str(), store::printable_db(o.db).c_str());
    std::deque<console::Message> got;
    store::Batch batch;
    auto flush = [&]() {
        batch.clear();
        for (const console::Message &m : got)
            add_message(m, &batch);
        got.clear();
        if (batch.size() && write_batch(db.get(), batch))
            count(batch, totals);
        else if (batch.size())
            fprintf(stderr, "iot-ingest: %zu rows not written\n", batch.size());
    };
    while (!stopping) {
        client.receive_all(&got, kBatchMax, 60000);
        flush();
    }
    // No message arrives after the disconnect; those that did are written now.
    {
        std::lock_guard<std::mutex> lk(stop_mu);
        active = nullptr;
    }
    client.close();
    while (client.receive_all(&got, kBatchMax, 0))
        flush();
    return 0;
}

} // namespace ingest
