/*
 * The DFU port and its SLIP transport: the tty the transfer talks to the bootloader on
 * (blocking, raw 8N1, reads return after 5 s without a byte), one SLIP frame per request and
 * per answer. The SLIP buffer is module state: one transfer runs at a time.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "links/link_api.h"
#include "links/serial_port.h"
#include "platform/host/os/iot_os.h"
#include "update/dfu.h"

namespace {

uint8_t uart_slip_buff[2 * SLIP_MAX_REQUEST + 1];

/* "SLIP: --> [1, 2, 3]" at info level 3, the byte list cut at 1024 characters. */
void log_bytes(const char *dir, const uint8_t *data, uint32_t len) {
    if (logger_get_info_level() < 3) return;
    char text[1025];
    size_t n = 0;
    text[0] = 0;
    for (uint32_t i = 0; i < len && n < sizeof text - 1; ++i) {
        int w = std::snprintf(text + n, sizeof text - n, i ? ", %u" : "%u", unsigned(data[i]));
        if (w < 0) break;
        n += size_t(w) < sizeof text - n ? size_t(w) : sizeof text - 1 - n;
    }
    logger_info_3("SLIP: %s [%s]", dir, text);
}

} // namespace

extern "C" {

int uart_drv_open(uart_drv_t *drv) {
    if (!drv) return 1;
    drv->tty_fd = -1;
    if (std::strlen(drv->p_PortName) > DFU_PORT_NAME_MAX || drv->p_PortName[0] == 0) {
        logger_error("Invalid TTY port!");
        return 1;
    }
    std::string path = iot_path((std::string("/dev/") + drv->p_PortName).c_str());
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || links::configure_raw_port(fd, mcu_baud == 115200 ? B115200 : B38400) != 0) {
        if (fd >= 0) ::close(fd);
        logger_error("Cannot open TTY port!");
        return 1;
    }
    drv->tty_fd = fd;
    return 0;
}

int uart_drv_close(uart_drv_t *drv) {
    if (!drv || drv->tty_fd < 0) return 0;
    int r = ::close(drv->tty_fd);
    drv->tty_fd = -1;
    return r == 0 ? 0 : 1;
}

int uart_drv_send(uart_drv_t *drv, const uint8_t *data, uint32_t len) {
    if (!drv || drv->tty_fd < 0 || !data) return 1;
    /* an answer nobody read (the last execute's) must not be taken for the next one */
    tcflush(drv->tty_fd, TCIFLUSH);
    uint32_t done = 0;
    while (done < len) {
        ssize_t n = ::write(drv->tty_fd, data + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            logger_error("Cannot write TTY port!");
            return 1;
        }
        done += uint32_t(n);
    }
    return 0;
}

int uart_drv_receive(uart_drv_t *drv, uint8_t *data, uint32_t cap, uint32_t *got) {
    if (!drv || drv->tty_fd < 0 || !data || !got) return 1;
    *got = 0;
    for (;;) {
        ssize_t n = ::read(drv->tty_fd, data, cap);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            /* a pty whose far end is gone reads EIO: no data */
            if (errno == EIO) return 0;
            logger_error("Cannot read TTY port!");
            return 1;
        }
        *got = uint32_t(n);
        return 0;
    }
}

int uart_slip_open(uart_drv_t *drv) { return uart_drv_open(drv); }
int uart_slip_close(uart_drv_t *drv) { return uart_drv_close(drv); }

int uart_slip_send(uart_drv_t *drv, const uint8_t *data, uint32_t len) {
    if (len > SLIP_MAX_REQUEST) {
        logger_error("Cannot encode SLIP!");
        return 1;
    }
    uint32_t n = 0;
    if (encode_slip(uart_slip_buff, &n, data, len) != 0) {
        logger_error("Cannot encode SLIP!");
        return 1;
    }
    log_bytes("-->", data, len);
    return uart_drv_send(drv, uart_slip_buff, n);
}

int uart_slip_receive(uart_drv_t *drv, uint8_t *data, uint32_t cap, uint32_t *len) {
    uint32_t have = 0;
    for (;;) {
        if (have >= sizeof uart_slip_buff) {
            logger_error("UART buffer overflow!");
            return 1;
        }
        uint32_t got = 0;
        if (uart_drv_receive(drv, uart_slip_buff + have, uint32_t(sizeof uart_slip_buff) - have, &got) != 0) return 1;
        if (got == 0) {
            logger_error("Read no data from UART!");
            return 1;
        }
        const uint32_t from = have;
        have += got;
        if (!std::memchr(uart_slip_buff + from, 0xC0, got)) continue;
        if (decode_slip(data, cap, len, uart_slip_buff, have) != 0) {
            logger_error("Cannot decode SLIP!");
            return 1;
        }
        log_bytes("<--", data, *len);
        return 0;
    }
}

} // extern "C"
