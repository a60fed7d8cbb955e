/*
 * Field codec of the stand-in's QMI messages: request structure -> line fields, response and
 * indication line fields -> structure. One table row per (service, message id).
 */
#pragma once

#include "platform/host/qmi/modem_wire.h"

namespace qmi_codec {

struct Codec {
    int service;
    unsigned msg_id;
    void (*encode_req)(const void *req, modem_wire::Writer &w); /* may be null: no fields */
    void (*decode_resp)(const modem_wire::Line &l, void *resp);
    unsigned resp_size;
};

/* The row of a request, or null for a message the stand-in does not serve. */
const Codec *find(int service, unsigned msg_id);
/* Decodes an indication line's fields; false for an unknown indication or a short buffer. */
bool decode_indication(int service, unsigned msg_id, const modem_wire::Line &l, void *out, unsigned out_len);
/* Service name on the wire ("dms", "nas", "uim", "wds"). */
const char *service_name(int service);

} // namespace qmi_codec
