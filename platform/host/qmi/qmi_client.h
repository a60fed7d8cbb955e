/*
 * Host stand-in of the modem platform's QMI client framework.
 *
 * Same calls and results as the platform's framework: service objects, notifier, client
 * instance, error and notify callbacks, synchronous requests, indication decoding, release.
 * Requests travel to the simulated modem over the sandbox socket (modem_wire.h); without the
 * simulator every service is down (client creation fails, requests fail).
 *
 * Threads: each client with an error or indication callback owns one watcher thread that
 * holds a subscription connection; indications and the service-down callback run on it.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Framework results. */
enum {
    QMI_NO_ERR = 0,
    QMI_INTERNAL_ERR = -1,
    QMI_SERVICE_ERR = -2,
    QMI_TIMEOUT_ERR = -3,
    QMI_EXTENDED_ERR = -4,
    QMI_CLIENT_INVALID_CLNT = -5,
    QMI_CLIENT_PARAM_ERR = -6,
};
/* Result field of every response. */
enum { QMI_RESULT_SUCCESS_V01 = 0, QMI_RESULT_FAILURE_V01 = 1 };
/* A few error values carried in responses. */
enum {
    QMI_ERR_NONE_V01 = 0,
    QMI_ERR_INTERNAL_V01 = 3,
    QMI_ERR_INVALID_PROFILE_V01 = 0x27,
    QMI_ERR_INCORRECT_PIN_V01 = 0x0C,
    QMI_ERR_PIN_BLOCKED_V01 = 0x23,
    QMI_ERR_SIM_NOT_INITIALIZED_V01 = 0x24,
    QMI_ERR_EXTENDED_INTERNAL_V01 = 0x51,
};
enum { QMI_IDL_REQUEST = 0, QMI_IDL_RESPONSE = 1, QMI_IDL_INDICATION = 2 };
/* Notify events. */
typedef enum { QMI_CLIENT_SERVICE_COUNT_INC = 0, QMI_CLIENT_SERVICE_COUNT_DEC = 1 } qmi_client_notify_event_type;

/* Services of the stand-in. */
enum { QMI_SVC_DMS = 2, QMI_SVC_NAS = 3, QMI_SVC_WDS = 1, QMI_SVC_UIM = 11 };

typedef struct qmi_response_type_v01 {
    int32_t result;
    int32_t error;
} qmi_response_type_v01;

typedef int qmi_client_error_type;
typedef struct qmi_idl_service_object *qmi_idl_service_object_type;
typedef struct qmi_client_struct *qmi_client_type;
typedef struct qmi_client_os_params {
    int unused;
} qmi_client_os_params;

typedef void (*qmi_client_ind_cb)(qmi_client_type user_handle, unsigned int msg_id, void *ind_buf,
                                  unsigned int ind_buf_len, void *ind_cb_data);
typedef void (*qmi_client_error_cb)(qmi_client_type user_handle, qmi_client_error_type error,
                                    void *err_cb_data);
typedef void (*qmi_client_notify_cb)(qmi_client_type user_handle, qmi_idl_service_object_type service_obj,
                                     qmi_client_notify_event_type service_event, void *notify_cb_data);

/* Service objects (never null in the stand-in). */
qmi_idl_service_object_type dms_get_service_object_internal_v01(int32_t idl_maj, int32_t idl_min, int32_t lib);
qmi_idl_service_object_type nas_get_service_object_internal_v01(int32_t idl_maj, int32_t idl_min, int32_t lib);
qmi_idl_service_object_type uim_get_service_object_internal_v01(int32_t idl_maj, int32_t idl_min, int32_t lib);
qmi_idl_service_object_type wds_get_service_object_internal_v01(int32_t idl_maj, int32_t idl_min, int32_t lib);
#define QMI_IDL_LIB_VERSION 6
#define dms_get_service_object_v01() dms_get_service_object_internal_v01(1, 0x44, QMI_IDL_LIB_VERSION)
#define nas_get_service_object_v01() nas_get_service_object_internal_v01(1, 0xA8, QMI_IDL_LIB_VERSION)
#define uim_get_service_object_v01() uim_get_service_object_internal_v01(1, 0x4A, QMI_IDL_LIB_VERSION)
#define wds_get_service_object_v01() wds_get_service_object_internal_v01(1, 0x8A, QMI_IDL_LIB_VERSION)

/* Any instance of a service. */
#define QMI_CLIENT_INSTANCE_ANY 0xFFFF

qmi_client_error_type qmi_client_notifier_init(qmi_idl_service_object_type service_obj,
                                               qmi_client_os_params *os_params, qmi_client_type *user_handle);
qmi_client_error_type qmi_client_init_instance(qmi_idl_service_object_type service_obj, int instance_id,
                                               qmi_client_ind_cb ind_cb, void *ind_cb_data,
                                               qmi_client_os_params *os_params, uint32_t timeout,
                                               qmi_client_type *user_handle);
qmi_client_error_type qmi_client_register_error_cb(qmi_client_type user_handle, qmi_client_error_cb err_cb,
                                                   void *err_cb_data);
qmi_client_error_type qmi_client_register_notify_cb(qmi_client_type user_handle, qmi_client_notify_cb notify_cb,
                                                    void *notify_cb_data);
qmi_client_error_type qmi_client_send_msg_sync(qmi_client_type user_handle, unsigned int msg_id, void *req_c_struct,
                                               unsigned int req_c_struct_len, void *resp_c_struct,
                                               unsigned int resp_c_struct_len, unsigned int timeout_msecs);
qmi_client_error_type qmi_client_message_decode(qmi_client_type user_handle, int req_resp_ind, unsigned int msg_id,
                                                const void *msg_buf, unsigned int msg_buf_len, void *c_struct,
                                                unsigned int c_struct_len);
qmi_client_error_type qmi_client_release(qmi_client_type user_handle);

#ifdef __cplusplus
}
#endif
