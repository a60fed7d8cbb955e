/*
 * The offline replay reader: /iot/conf/mqtt_offline.bin, record by record.
 *
 * The input is a script of pieces that make up the file: records the target seals itself
 * (start byte, a free byte, length, body, CRC-16/ARC; long form with the 0xFF length byte and
 * a big-endian length at offset 4), now and then with one byte spoiled, and raw bytes.
 *
 * Properties: the record parser accepts only a record that is whole in what it was given,
 * between the header-and-CRC minimum and the read buffer, with the right CRC (computed here a
 * second, independent way); the replay publishes exactly the leading run of whole records of
 * the file, byte for byte, in order, returns their count and removes the file.
 */
#include <string>

#include "cloud/mqtt_session.h"
#include "cloud/offline_replay.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr const char *kFile = "iot/conf/mqtt_offline.bin";

/* CRC-16/ARC, bit by bit (the library uses a table). */
uint16_t crc_arc(const uint8_t *p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

/* The record at the start of buf as the file format defines it: its length, or 0. */
size_t whole_record(const uint8_t *buf, size_t avail) {
    if (avail < 3 || buf[0] != 0x5E) return 0;
    size_t total = buf[2];
    if (buf[2] == 0xFF) {
        if (avail < 6) return 0;
        total = size_t(buf[4]) << 8 | buf[5];
    }
    if (total < cloud::kOfflineMinRecord || total > cloud::kOfflineBuffer || avail < total) return 0;
    uint16_t crc = uint16_t(buf[total - 2] << 8 | buf[total - 1]);
    return crc_arc(buf, total - 2) == crc ? total : 0;
}

std::vector<uint8_t> sealed_record(fuzz::Reader &in) {
    bool long_form = in.flag();
    std::vector<uint8_t> body = long_form ? in.bytes(in.u16() % 600) : in.run();
    size_t total = body.size() + (long_form ? 8 : 5);
    std::vector<uint8_t> r;
    if (long_form) {
        r = {0x5E, in.u8(), 0xFF, in.u8(), uint8_t(total >> 8), uint8_t(total)};
    } else {
        if (total > 0xFE) total = 0xFE, body.resize(total - 5);
        r = {0x5E, in.u8(), uint8_t(total)};
    }
    r.insert(r.end(), body.begin(), body.end());
    uint16_t crc = crc_arc(r.data(), r.size());
    r.push_back(uint8_t(crc >> 8));
    r.push_back(uint8_t(crc));
    return r;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::prepare(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    /* The parser alone, on the raw input. */
    size_t len = 0;
    cloud::OfflineRecord verdict = cloud::parse_offline_record(data, size, &len);
    size_t expected = whole_record(data, size);
    FUZZ_CHECK((verdict == cloud::OfflineRecord::kOk) == (expected != 0), "parser says %d, the format %zu", int(verdict), expected);
    if (expected) FUZZ_CHECK(len == expected, "record of %zu bytes parsed as %zu", expected, len);

    /* The file, made of pieces. */
    fuzz::Reader in(data, size);
    std::vector<uint8_t> file;
    while (in.left() > 0 && file.size() < 8192) {
        std::vector<uint8_t> piece = in.flag() ? sealed_record(in) : in.run();
        uint8_t mask = in.u8();
        if (mask && !piece.empty()) piece[in.below(piece.size())] ^= mask;
        file.insert(file.end(), piece.begin(), piece.end());
    }
    FILE *f = std::fopen(kFile, "wb");
    FUZZ_CHECK(f && std::fwrite(file.data(), 1, file.size(), f) == file.size() && std::fclose(f) == 0, "writing %s", kFile);

    std::vector<std::vector<uint8_t>> records;
    for (size_t at = 0, n; (n = whole_record(file.data() + at, file.size() - at)) != 0; at += n)
        records.emplace_back(file.begin() + long(at), file.begin() + long(at + n));

    fuzz::sent().clear();
    int replayed = check_offline_mqtt_data();
    FUZZ_CHECK(replayed == int(records.size()), "%d records replayed, the file holds %zu", replayed, records.size());
    FUZZ_CHECK(fuzz::sent().size() == records.size(), "%zu published, %zu records", fuzz::sent().size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        FUZZ_CHECK(fuzz::sent()[i].way == fuzz::Sent::own_topic, "record %zu not on the own topic", i);
        FUZZ_CHECK(fuzz::sent()[i].bytes == records[i], "record %zu published as %zu bytes, is %zu", i, fuzz::sent()[i].bytes.size(),
                   records[i].size());
    }
    FUZZ_CHECK(access(kFile, F_OK) != 0, "%s still there after the replay", kFile);
    return 0;
}
