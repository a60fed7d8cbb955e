/*
 * A DFU package: a zip archive with "manifest.json" and, per image, a DAT entry (the init
 * packet) and a BIN entry (the firmware). Images are sent softdevice+bootloader first, then
 * softdevice, bootloader, application; in a two-image package the bootloader side gets 5 s to
 * restart before the next image. Entries are read whole into memory, each at most 1 MiB.
 */
#include <zip.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host/os/iot_os.h" /* iot_path */
#include "update/dfu.h"
#include "update/dfu_manifest.h"

namespace {

constexpr zip_uint64_t kMaxEntryBytes = 1u << 20;

struct ZipCloser {
    void operator()(zip_t *z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ZipCloser>;

/* The package's five operations: open the package, open an entry, read it whole, close the
 * entry, close the package. */
Archive package_open(const char *path) {
    int err = 0;
    return Archive(zip_open(iot_path(path).c_str(), ZIP_RDONLY, &err));
}

zip_file_t *entry_open(zip_t *z, const char *name, zip_uint64_t *size) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(z, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return nullptr;
    *size = st.size;
    return zip_fopen(z, name, 0);
}

bool entry_read(zip_file_t *f, zip_uint64_t size, std::vector<uint8_t> &out) {
    if (size > kMaxEntryBytes) return false;
    out.resize(size_t(size));
    zip_uint64_t done = 0;
    while (done < size) {
        zip_int64_t n = zip_fread(f, out.data() + done, size - done);
        if (n <= 0) return false;
        done += zip_uint64_t(n);
    }
    return true;
}

void entry_close(zip_file_t *f) {
    if (f) zip_fclose(f);
}

/* Reads a whole entry; logs open_err or read_err. */
bool read_entry(zip_t *z, const char *name, std::vector<uint8_t> &out, const char *open_err, const char *read_err) {
    zip_uint64_t size = 0;
    zip_file_t *f = entry_open(z, name, &size);
    if (!f) {
        logger_error("%s", open_err);
        return false;
    }
    bool ok = entry_read(f, size, out);
    entry_close(f);
    if (!ok) logger_error("%s", read_err);
    return ok;
}

struct SendStep {
    int kind;
    const char *line;
};
constexpr SendStep kSendOrder[] = {
    {dfu::kSoftdeviceBootloader, "Sending SoftDevice+Bootloader image."},
    {dfu::kSoftdevice, "Sending SoftDevice image."},
    {dfu::kBootloader, "Sending Bootloader image."},
    {dfu::kApplication, "Sending Application image."},
};

} // namespace

extern "C" {

int dfu_send_object(uart_drv_t *drv, const char *bin_name, const char *dat_name, void *archive) {
    zip_t *z = static_cast<zip_t *>(archive);
    if (!z || !bin_name || !dat_name) return 1;
    std::vector<uint8_t> dat, bin;
    if (!read_entry(z, dat_name, dat, "Cannot open package DAT file!", "Cannot read package DAT file!")) return 1;
    if (!read_entry(z, bin_name, bin, "Cannot open package BIN file!", "Cannot read package BIN file!")) return 1;
    if (int r = dfu_serial_open(drv)) return r;
    if (int r = dfu_serial_send_init_packet(drv, dat.data(), uint32_t(dat.size()))) return r;
    return dfu_serial_send_firmware(drv, bin.data(), uint32_t(bin.size()));
}

int dfu_send_package(uart_drv_t *drv, const char *package) {
    if (!package) return 1;
    Archive z = package_open(package);
    if (!z) {
        logger_error("Cannot open ZIP package file!");
        return 1;
    }
    std::vector<uint8_t> text;
    if (!read_entry(z.get(), "manifest.json", text, "Cannot open package manifest file!", "Cannot read package manifest file!"))
        return 1;
    std::vector<dfu::ManifestImage> images;
    if (!dfu::parse_manifest(reinterpret_cast<const char *>(text.data()), text.size(), images)) return 1;
    for (const SendStep &step : kSendOrder) {
        for (const dfu::ManifestImage &img : images) {
            if (img.kind != step.kind) continue;
            logger_info_1("%s", step.line);
            if (int r = dfu_send_object(drv, img.bin_file.c_str(), img.dat_file.c_str(), z.get())) return r;
            if (images.size() == 2 && img.kind != dfu::kApplication) delay_connect();
        }
    }
    return 0;
}

} // extern "C"
