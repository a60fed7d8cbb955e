/*
 * The wake-event FIFO monitor of the module library.
 *
 * Thread: one monitor, started by ZT_Lpm_Init. It waits (at most 3 s at a time, as the
 * platform's daemon expects its reader to) for the FIFO or the stop pipe to become readable,
 * reads what is there and takes the codes one by one: every event is one decimal digit 1-6,
 * and codes written before one read ("5" then "6") arrive together as "56", which is two
 * events, never the unknown 56. Other characters are logged as unknown; line ends and NULs
 * between codes are skipped. State: the running monitor's stop pipe write end and its number
 * under one mutex; the monitor owns the FIFO and the read end. A monitor that ends on a read
 * error gives up its place itself, so a later ZT_Lpm_Init starts a new one.
 */
#include "lib/zt_common_api/lpm/zt_lpm_api.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/zt_common_api/zt_internal.h"
#include "platform/host/os/iot_os.h"
#include "platform/host/wake/wake_fifo.h"

#include <string>

namespace {

struct Monitor {
    zt_lpm_wakeup_handler handler = nullptr;
    int fifo = -1;
    int stop_read = -1;
    unsigned number = 0; /* which ZT_Lpm_Init started it */
};

std::mutex g_mu;
int g_stop_write = -1;     /* write end of the running monitor's stop pipe; -1: none */
unsigned g_running = 0;    /* number of the running monitor (0: none), under g_mu */
unsigned g_started = 0;    /* monitors started, under g_mu */

const char *const kEventText[] = {
    nullptr,
    "read id is %d, event ZT_MDM_WAKEUP_NEW_SMS.\n",
    "read id is %d, event ZT_MDM_VOICE_NEW_CALL.\n",
    "read id is %d, event ZT_MDM_VOICE_CALL_END.\n",
    "read id is %d, event ZT_MDM_MCU_GPIO_SUSPEND.\n",
    "read id is %d, event ZT_MDM_MCU_GPIO_RESUME.\n",
    "read id is %d, event ZT_MDM_RTC_ALARM.\n",
};

/* A monitor that ended by itself (read error) leaves its place free, unless a deinit or a
 * newer monitor took it meanwhile. */
void give_up_place(unsigned number) {
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_running != number)
        return;
    close(g_stop_write);
    g_stop_write = -1;
    g_running = 0;
}

/* One event code character. */
void take_code(const Monitor &m, char c) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '\0')
        return;
    int code = c - '0';
    if (code >= E_ZT_LPM_WAKEUP_NEW_SMS && code < E_ZT_LPM_WAKEUP_EVENT_MAX) {
        m.handler(e_zt_lpm_wakeup_type(code));
        ZT_LOG(2, kEventText[code], code);
    } else {
        ZT_LOG(2, "read id is default.");
    }
}

void *zt_plm_monitor_event_hander(void *arg) {
    Monitor *m = static_cast<Monitor *>(arg);
    pthread_setname_np(pthread_self(), "wake monitor");
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m->fifo, &set);
        FD_SET(m->stop_read, &set);
        struct timeval tv{3, 0};
        int r = select((m->fifo > m->stop_read ? m->fifo : m->stop_read) + 1, &set, nullptr, nullptr, &tv);
        if (r < 0) {
            if (errno != EINTR)
                ZT_LOG(0, "select error %d\n", errno);
            continue;
        }
        if (r == 0)
            continue;
        if (FD_ISSET(m->stop_read, &set))
            break;
        char buf[64];
        ssize_t n = read(m->fifo, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            ZT_LOG(0, "Read Plm Event Falied, errno:%d", errno);
            give_up_place(m->number);
            break;
        }
        for (ssize_t i = 0; i < n; ++i)
            take_code(*m, buf[i]);
    }
    close(m->fifo);
    close(m->stop_read);
    delete m;
    return nullptr;
}

} // namespace

extern "C" {

const char *zt_lpm_event_text(int code) {
    return code >= E_ZT_LPM_WAKEUP_NEW_SMS && code < E_ZT_LPM_WAKEUP_EVENT_MAX ? kEventText[code]
                                                                              : "read id is default.\n";
}

int ZT_Lpm_Init(zt_lpm_wakeup_handler handler) {
    if (!handler)
        return -1;
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_stop_write >= 0) /* one monitor per process */
        return -1;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        ZT_LOG(0, "Pthread Attr Init Failed, errno:%d", errno);
        return -1;
    }
    if (pthread_attr_setstacksize(&attr, 1024 * 1024) != 0 ||
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0) {
        ZT_LOG(0, "Set Pthread Stack Failed, errno:%d", errno);
        pthread_attr_destroy(&attr);
        return -1;
    }
    char path[512];
    struct stat st;
#ifdef IOT_HOST_BUILD
    mkdir((std::string(iot_root()) + "/tmp").c_str(), 0755); /* the sandbox's /tmp */
#endif
    if (!wake_fifo_path(path, sizeof path) || (stat(path, &st) != 0 && mkfifo(path, 0777) != 0)) {
        ZT_LOG(0, "Failed to Create Pipe, errno:%d", errno);
        pthread_attr_destroy(&attr);
        return -1;
    }
    auto *m = new Monitor;
    m->handler = handler;
    int stop[2];
    m->fifo = open(path, O_RDWR | O_CLOEXEC);
    if (m->fifo < 0 || pipe2(stop, O_CLOEXEC) != 0) {
        ZT_LOG(0, "Open Pipe File %s Failed, errno:%d", path, errno);
        if (m->fifo >= 0)
            close(m->fifo);
        delete m;
        pthread_attr_destroy(&attr);
        return -1;
    }
    m->stop_read = stop[0];
    const unsigned number = ++g_started;
    m->number = number; /* m belongs to the monitor once it runs */
    pthread_t tid;
    if (pthread_create(&tid, &attr, zt_plm_monitor_event_hander, m) != 0) {
        ZT_LOG(0, "Failed to Create Pthread, errno:%d", errno);
        close(m->fifo);
        close(stop[0]);
        close(stop[1]);
        delete m;
        pthread_attr_destroy(&attr);
        return -1;
    }
    pthread_attr_destroy(&attr);
    g_stop_write = stop[1];
    g_running = number;
    return 0;
}

int ZT_Lpm_Deinit(void) {
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_stop_write < 0)
        return -1;
    /* Closing the write end wakes the monitor, which closes the rest and frees itself. */
    close(g_stop_write);
    g_stop_write = -1;
    g_running = 0;
    return 0;
}

} // extern "C"
