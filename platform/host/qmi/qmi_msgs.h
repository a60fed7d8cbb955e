/*
 * Request, response and indication types of the QMI messages the module API uses, as served
 * by the host stand-in. Only the fields the module API reads or writes are present; every
 * *_valid flag says whether the optional field after it carries a value.
 */
#pragma once

#include <stdint.h>

#include "platform/host/qmi/qmi_client.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- DMS ---- */
#define QMI_DMS_GET_DEVICE_SERIAL_NUMBERS_REQ_V01 0x0025
#define QMI_DMS_GET_SW_VERSION_REQ_V01 0x0051
/* The length limits leave out the terminator, so the arrays below add 1: a 32-character serial
   number needs 33 bytes. */
#define QMI_DMS_ESN_MAX_V01 32
#define QMI_DMS_IMEI_MAX_V01 32
#define QMI_DMS_MEID_MAX_V01 32
#define QMI_DMS_SW_VERSION_MAX_V01 32

/* Standard C has no empty structures, so a request without fields holds one unused byte. Its codec
   row has no encoder, and the byte is not sent. */
typedef struct { char placeholder; } dms_get_device_serial_numbers_req_msg_v01;
/* The result comes first here and in every other response, because qmi_client_send_msg_sync writes
   it through a pointer to the start of the buffer. Moving it would overwrite other fields. */
typedef struct {
    qmi_response_type_v01 resp;
    uint8_t esn_valid;
    char esn[QMI_DMS_ESN_MAX_V01 + 1];
    uint8_t imei_valid;
    char imei[QMI_DMS_IMEI_MAX_V01 + 1];
    uint8_t meid_valid;
    char meid[QMI_DMS_MEID_MAX_V01 + 1];
} dms_get_device_serial_numbers_resp_msg_v01;

typedef struct { char placeholder; } dms_get_sw_version_req_msg_v01;
typedef struct {
    qmi_response_type_v01 resp;
    char sw_version[QMI_DMS_SW_VERSION_MAX_V01 + 1];
} dms_get_sw_version_resp_msg_v01;

/* ---- NAS ---- */
#define QMI_NAS_GET_SIGNAL_STRENGTH_REQ_MSG_V01 0x0020
#define QMI_NAS_GET_SERVING_SYSTEM_REQ_MSG_V01 0x0024
/* Same number as the request above. They do not clash, because requests are looked up in the codec
   table and indications go through decode_indication. */
#define QMI_NAS_SERVING_SYSTEM_IND_MSG_V01 0x0024
#define QMI_NAS_GET_CELL_LOCATION_INFO_REQ_MSG_V01 0x0043
#define QMI_NAS_GET_SYS_INFO_REQ_MSG_V01 0x004D
/* Bit for request_mask; it takes effect only when request_mask_valid is set too, since the encoder
   skips an unflagged mask. */
#define QMI_NAS_SIG_MASK_RSRP_V01 0x80
#define NAS_NETWORK_DESCRIPTION_MAX_V01 255
/* Sizes the cells array and also limits the decoder's loop, so raising it changes both together. */
#define NAS_MAX_LTE_NGBR_NUM_CELLS_V01 8

/* Radio interfaces. */
enum {
    /* The decoder copies the wire number into the radio_if fields without checking it, so readers
       must expect values outside this list. */
    NAS_RADIO_IF_NO_SVC_V01 = 0x00,
    NAS_RADIO_IF_CDMA_1X_V01 = 0x01,
    NAS_RADIO_IF_CDMA_1XEVDO_V01 = 0x02,
    NAS_RADIO_IF_GSM_V01 = 0x04,
    NAS_RADIO_IF_UMTS_V01 = 0x05,
    NAS_RADIO_IF_LTE_V01 = 0x08,
    NAS_RADIO_IF_TDSCDMA_V01 = 0x09,
};
/* Registration states of the serving system. */
enum {
    NAS_NOT_REGISTERED_V01 = 0,
    NAS_REGISTERED_V01 = 1,
    NAS_NOT_REGISTERED_SEARCHING_V01 = 2,
    NAS_REGISTRATION_DENIED_V01 = 3,
    NAS_REGISTRATION_UNKNOWN_V01 = 4,
};

typedef struct {
    uint8_t request_mask_valid;
    uint16_t request_mask;
} nas_get_signal_strength_req_msg_v01;
typedef struct {
    qmi_response_type_v01 resp;
    struct {
        /* Signed 8-bit, so -128 is the lowest strength it can hold. */
        int8_t sig_strength; /* RSSI in dBm */
        uint8_t radio_if;
    } signal_strength;
    uint8_t rsrp_valid;
    int16_t rsrp; /* dBm */
    uint8_t error_rate_valid;
    uint16_t error_rate;
} nas_get_signal_strength_resp_msg_v01;

typedef struct {
    uint8_t registration_state;
    uint8_t cs_attach_state;
    uint8_t ps_attach_state;
    uint8_t selected_network;
    /* Number of used entries in radio_if; the decoder sets it to 0 or 1, although the array has
       room for 16. */
    uint32_t radio_if_len;
    uint8_t radio_if[16];
} nas_serving_system_type_v01;
typedef struct {
    /* Codes are plain numbers and lose their leading zeros. An MNC of 26 is printed as 026 when
       mnc_includes_pcs_digit is 1 and as 26 when it is 0. */
    uint16_t mobile_country_code;
    uint16_t mobile_network_code;
    char network_description[NAS_NETWORK_DESCRIPTION_MAX_V01 + 1];
} nas_plmn_type_v01;

typedef struct { char placeholder; } nas_get_serving_system_req_msg_v01;
typedef struct {
    qmi_response_type_v01 resp;
    nas_serving_system_type_v01 serving_system;
    uint8_t roaming_indicator_valid;
    /* This sense is the reverse of roam_status in the system information response, so the two
       values cannot be compared directly. */
    uint8_t roaming_indicator; /* 0 on, 1 off */
    uint8_t current_plmn_valid;
    nas_plmn_type_v01 current_plmn;
    uint8_t mnc_includes_pcs_digit_valid;
    uint8_t mnc_includes_pcs_digit; /* 1: three-digit MNC */
} nas_get_serving_system_resp_msg_v01;
/* The serving-system indication carries the same fields without the result. */
typedef struct {
    /* With no result in front, these fields sit at other offsets than in the response. The two
       types must not be cast to each other, which is why the decoder takes the fields by
       reference. */
    nas_serving_system_type_v01 serving_system;
    uint8_t roaming_indicator_valid;
    uint8_t roaming_indicator;
    uint8_t current_plmn_valid;
    nas_plmn_type_v01 current_plmn;
    uint8_t mnc_includes_pcs_digit_valid;
    uint8_t mnc_includes_pcs_digit;
} nas_serving_system_ind_msg_v01;

typedef struct {
    uint16_t pci;
    /* As an example of the scale, -110 stands for -11.0 and -950 in rsrp stands for -95.0. */
    int16_t rsrq; /* tenths of dB */
    int16_t rsrp; /* tenths of dB */
    int16_t rssi; /* tenths of dB */
} nas_lte_ngbr_cell_type_v01;
typedef struct { char placeholder; } nas_get_cell_location_info_req_msg_v01;
typedef struct {
    qmi_response_type_v01 resp;
    uint8_t lte_intra_valid;
    struct {
        uint8_t ue_in_idle;
        /* Digits are packed two to a byte with the low half first, and F fills a missing third MNC
           digit: MCC 262 with MNC 01 is 62 F2 10. */
        uint8_t plmn[3]; /* 3GPP TS 24.008 order */
        uint16_t tac;
        uint32_t global_cell_id;
        uint16_t earfcn;
        uint16_t serving_cell_id; /* physical cell identity */
        /* Number of filled entries in cells, from 0 to 8. Entries from this index on hold no
           neighbour. */
        uint32_t cells_len;
        nas_lte_ngbr_cell_type_v01 cells[NAS_MAX_LTE_NGBR_NUM_CELLS_V01];
    } lte_intra;
} nas_get_cell_location_info_resp_msg_v01;

/* Service status and roaming of the current system. */
enum { NAS_SYS_SRV_STATUS_NO_SRV_V01 = 0, NAS_SYS_SRV_STATUS_LIMITED_V01 = 1, NAS_SYS_SRV_STATUS_SRV_V01 = 2 };
typedef struct { char placeholder; } nas_get_sys_info_req_msg_v01;
typedef struct {
    qmi_response_type_v01 resp;
    uint8_t sys_mode_valid;
    uint8_t sys_mode; /* radio interface of the serving system */
    /* Has no valid flag: a cleared structure already reads as NAS_SYS_SRV_STATUS_NO_SRV_V01, which
       is 0. */
    uint8_t srv_status;
    uint8_t roam_status_valid;
    uint8_t roam_status; /* 0 off, 1 on */
} nas_get_sys_info_resp_msg_v01;

/* ---- UIM ---- */
#define QMI_UIM_READ_TRANSPARENT_REQ_V01 0x0020
#define QMI_UIM_SET_PIN_PROTECTION_REQ_V01 0x0025
#define QMI_UIM_VERIFY_PIN_REQ_V01 0x0026
#define QMI_UIM_UNBLOCK_PIN_REQ_V01 0x0027
#define QMI_UIM_CHANGE_PIN_REQ_V01 0x0028
#define QMI_UIM_GET_CARD_STATUS_REQ_V01 0x002F
/* Counted in bytes, so a path holds at most five two-byte file identifiers. */
#define QMI_UIM_PATH_MAX_V01 10
#define QMI_UIM_CONTENT_TRANSPARENT_MAX_V01 256
/* Unlike the DMS text limits, this is the full array size: an eight-digit PIN leaves no room for a
   terminator, so the length field has to be used. */
#define QMI_UIM_PIN_MAX_V01 8
#define QMI_UIM_CARDS_MAX_V01 2
#define QMI_UIM_APPS_MAX_V01 8

enum { UIM_SESSION_TYPE_PRIMARY_GW_V01 = 0, UIM_SESSION_TYPE_CARD_ON_SLOT_1_V01 = 6 };
enum { UIM_PIN_ID_PIN_1_V01 = 1, UIM_PIN_ID_PIN_2_V01 = 2 };
/* These values go out unchanged as the op field of the PIN protection request. */
enum { UIM_PIN_OPERATION_DISABLE_V01 = 0, UIM_PIN_OPERATION_ENABLE_V01 = 1 };
enum { UIM_CARD_STATE_ABSENT_V01 = 0, UIM_CARD_STATE_PRESENT_V01 = 1, UIM_CARD_STATE_ERROR_V01 = 2 };
/* Application states; DETECTED means the card is still initialising (busy). */
enum {
    UIM_APP_STATE_UNKNOWN_V01 = 0,
    UIM_APP_STATE_DETECTED_V01 = 1,
    UIM_APP_STATE_PIN1_OR_UPIN_REQ_V01 = 2,
    UIM_APP_STATE_PUK1_OR_PUK_REQ_V01 = 3,
    UIM_APP_STATE_READY_V01 = 7,
};
enum {
    /* Value of pin1.pin_state. Unknown is 0, so an application whose PIN state was not filled in
       reads as unknown and not as disabled. */
    UIM_PIN_STATE_UNKNOWN_V01 = 0,
    UIM_PIN_STATE_ENABLED_NOT_VERIFIED_V01 = 1,
    UIM_PIN_STATE_ENABLED_VERIFIED_V01 = 2,
    UIM_PIN_STATE_DISABLED_V01 = 3,
    UIM_PIN_STATE_BLOCKED_V01 = 4,
    UIM_PIN_STATE_PERMANENTLY_BLOCKED_V01 = 5,
};
enum { UIM_APP_TYPE_UNKNOWN_V01 = 0, UIM_APP_TYPE_SIM_V01 = 1, UIM_APP_TYPE_USIM_V01 = 2 };

typedef struct {
    uint8_t session_type;
    uint32_t aid_len;
    uint8_t aid[32];
} uim_session_information_type_v01;
typedef struct {
    uint16_t file_id;
    /* Length in bytes, not in identifiers. The path 0x3F00, 0x7F20 is stored as 00 3F 20 7F with a
       length of 4. */
    uint32_t path_len;
    uint8_t path[QMI_UIM_PATH_MAX_V01]; /* file identifiers, low byte first */
} uim_file_id_type_v01;

typedef struct {
    uim_session_information_type_v01 session_information;
    uim_file_id_type_v01 file_id;
    struct {
        uint16_t offset;
        uint16_t length; /* 0: whole file */
    } read_transparent;
} uim_read_transparent_req_msg_v01;
typedef struct {
    qmi_response_type_v01 resp;
    uint8_t read_result_valid;
    struct {
        /* Bytes of content that are valid, at most 256; meaningful only while read_result_valid is
           set. */
        uint32_t content_len;
        uint8_t content[QMI_UIM_CONTENT_TRANSPARENT_MAX_V01];
    } read_result;
} uim_read_transparent_resp_msg_v01;

/* Shared by the four PIN responses. Check the flag before the counters, because 0 tries left and
   an unreported count otherwise look the same. */
typedef struct {
    uint8_t retries_left_valid;
    struct {
        uint8_t verify_left;
        uint8_t unblock_left;
    } retries_left;
} uim_pin_retries_v01;

typedef struct {
    uim_session_information_type_v01 session_information;
    struct {
        uint8_t pin_id;
        uint8_t pin_operation;
        /* Must be set by the caller to the number of PIN characters, as the array has no
           terminator to find the end by. */
        uint32_t pin_value_len;
        char pin_value[QMI_UIM_PIN_MAX_V01];
    } set_pin_protection;
} uim_set_pin_protection_req_msg_v01;
/* The four PIN responses share one decoder, which casts to uim_verify_pin_resp_msg_v01, so a
   layout change in one must be made in all four. */
typedef struct {
    qmi_response_type_v01 resp;
    uim_pin_retries_v01 retries;
} uim_set_pin_protection_resp_msg_v01;

typedef struct {
    uim_session_information_type_v01 session_information;
    struct {
        uint8_t pin_id;
        uint32_t pin_value_len;
        char pin_value[QMI_UIM_PIN_MAX_V01];
    } verify_pin;
} uim_verify_pin_req_msg_v01;
typedef struct {
    qmi_response_type_v01 resp;
    uim_pin_retries_v01 retries;
} uim_verify_pin_resp_msg_v01;

typedef struct {
    uim_session_information_type_v01 session_information;
    struct {
        uint8_t pin_id;
        /* Each code has its own length, so the unblocking code and the new PIN may differ in size;
           both are capped at 8 characters when encoded. */
        uint32_t puk_value_len;
        char puk_value[QMI_UIM_PIN_MAX_V01];
        uint32_t new_pin_value_len;
        char new_pin_value[QMI_UIM_PIN_MAX_V01];
    } unblock_pin;
} uim_unblock_pin_req_msg_v01;
typedef struct {
    qmi_response_type_v01 resp;
    uim_pin_retries_v01 retries;
} uim_unblock_pin_resp_msg_v01;

typedef struct {
    uim_session_information_type_v01 session_information;
    struct {
        uint8_t pin_id;
        /* The old and new PIN go out as separate fields, each cut by the length in front of it. */
        uint32_t old_pin_value_len;
        char old_pin_value[QMI_UIM_PIN_MAX_V01];
        uint32_t new_pin_value_len;
        char new_pin_value[QMI_UIM_PIN_MAX_V01];
    } change_pin;
} uim_change_pin_req_msg_v01;
typedef struct {
    qmi_response_type_v01 resp;
    uim_pin_retries_v01 retries;
} uim_change_pin_resp_msg_v01;

typedef struct {
    uint8_t app_type;
    uint8_t app_state;
    uint8_t univ_pin;
    struct {
        uint8_t pin_state;
        /* Tries left for the PIN; puk_retries counts those of the unblocking code separately. */
        uint8_t pin_retries;
        uint8_t puk_retries;
    } pin1;
} uim_app_info_type_v01;
typedef struct {
    uint8_t card_state;
    uint8_t error_code;
    /* Valid entries in app_info. It is 0 when the card reports no application state, so entry 0
       must not be read without checking it. */
    uint32_t app_info_len;
    uim_app_info_type_v01 app_info[QMI_UIM_APPS_MAX_V01];
} uim_card_info_type_v01;
typedef struct { char placeholder; } uim_get_card_status_req_msg_v01;
typedef struct {
    qmi_response_type_v01 resp;
    uint8_t card_status_valid;
    struct {
        /* Valid entries in card_info; the decoder sets it to 1 when a card state was received and
           leaves it 0 otherwise. */
        uint32_t card_info_len;
        uim_card_info_type_v01 card_info[QMI_UIM_CARDS_MAX_V01];
    } card_status;
} uim_get_card_status_resp_msg_v01;

/* ---- WDS ---- */
#define QMI_WDS_CREATE_PROFILE_REQ_V01 0x0027
#define QMI_WDS_MODIFY_PROFILE_SETTINGS_REQ_V01 0x0028
#define QMI_WDS_DELETE_PROFILE_REQ_V01 0x0029
#define QMI_WDS_GET_PROFILE_SETTINGS_REQ_V01 0x002B
/* These limits exclude the terminator as well: a 150-character APN takes a 151-byte array. */
#define QMI_WDS_APN_NAME_MAX_V01 150
#define QMI_WDS_USER_NAME_MAX_V01 127
#define QMI_WDS_PASSWORD_MAX_V01 127

enum { WDS_PROFILE_TYPE_3GPP_V01 = 0, WDS_PROFILE_TYPE_3GPP2_V01 = 1 };
/* The values are not consecutive, so they cannot serve as a zero-based index into a three-entry
   table. */
enum { WDS_PDP_TYPE_PDP_IPV4_V01 = 0, WDS_PDP_TYPE_PDP_IPV6_V01 = 2, WDS_PDP_TYPE_PDP_IPV4V6_V01 = 3 };

typedef struct {
    uint8_t profile_type;
    uint8_t profile_index;
} wds_profile_identifier_type_v01;

/* Each optional value is sent only if the flag before it is nonzero, so setting pdp_type alone has
   no effect. */
typedef struct {
    uint8_t profile_type;
    uint8_t pdp_context_number_valid;
    uint8_t pdp_context_number;
    uint8_t pdp_type_valid;
    uint8_t pdp_type;
} wds_create_profile_req_msg_v01;
typedef struct {
    qmi_response_type_v01 resp;
    /* The type and index the modem answered with. Later modify, delete and get-settings requests
       name the profile by this pair. */
    wds_profile_identifier_type_v01 profile;
    uint8_t extended_error_code_valid;
    uint16_t extended_error_code;
} wds_create_profile_resp_msg_v01;

/* The strings are read up to a terminator or the end of the array. A set flag with an empty string
   still sends the field, while a clear flag leaves it off the line. */
typedef struct {
    wds_profile_identifier_type_v01 profile;
    uint8_t apn_name_valid;
    char apn_name[QMI_WDS_APN_NAME_MAX_V01 + 1];
    uint8_t username_valid;
    char username[QMI_WDS_USER_NAME_MAX_V01 + 1];
    uint8_t password_valid;
    char password[QMI_WDS_PASSWORD_MAX_V01 + 1];
    uint8_t pdp_type_valid;
    uint8_t pdp_type;
} wds_modify_profile_settings_req_msg_v01;
typedef struct {
    qmi_response_type_v01 resp;
    uint8_t extended_error_code_valid;
    uint16_t extended_error_code;
} wds_modify_profile_settings_resp_msg_v01;

typedef struct {
    /* Must stay the first member here and in the get-settings request, because one encoder reads
       both through this type. */
    wds_profile_identifier_type_v01 profile;
} wds_delete_profile_req_msg_v01;
typedef struct {
    qmi_response_type_v01 resp;
    uint8_t extended_error_code_valid;
    uint16_t extended_error_code;
} wds_delete_profile_resp_msg_v01;

typedef struct {
    wds_profile_identifier_type_v01 profile;
} wds_get_profile_settings_req_msg_v01;
typedef struct {
    qmi_response_type_v01 resp;
    uint8_t apn_name_valid;
    char apn_name[QMI_WDS_APN_NAME_MAX_V01 + 1];
    uint8_t username_valid;
    char username[QMI_WDS_USER_NAME_MAX_V01 + 1];
    uint8_t password_valid;
    char password[QMI_WDS_PASSWORD_MAX_V01 + 1];
    /* Present in this response and in the create request, but not in the modify request, so the
       context number is given when the profile is created. */
    uint8_t pdp_context_number_valid;
    uint8_t pdp_context_number;
    uint8_t pdp_type_valid;
    uint8_t pdp_type;
    uint8_t extended_error_code_valid;
    uint16_t extended_error_code;
} wds_get_profile_settings_resp_msg_v01;

#ifdef __cplusplus
}
#endif
