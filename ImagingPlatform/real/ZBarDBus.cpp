// ZBar is linked statically, and its image scanner can send what it reads
// over D-Bus when asked to (zbar_image_scanner_request_dbus), which this
// layer never does. These stand in for the D-Bus calls that code refers to,
// so that no D-Bus library is loaded; reaching one is a bug, and ends the
// process. They are hidden: nothing outside the layer binds to them.

#define IMAGING_UNUSED_DBUS_CALL(name) \
    extern "C" __attribute__((visibility("hidden"))) void name() { __builtin_trap(); }

IMAGING_UNUSED_DBUS_CALL(dbus_bus_get)
IMAGING_UNUSED_DBUS_CALL(dbus_bus_release_name)
IMAGING_UNUSED_DBUS_CALL(dbus_bus_request_name)
IMAGING_UNUSED_DBUS_CALL(dbus_connection_flush)
IMAGING_UNUSED_DBUS_CALL(dbus_connection_send)
IMAGING_UNUSED_DBUS_CALL(dbus_error_free)
IMAGING_UNUSED_DBUS_CALL(dbus_error_init)
IMAGING_UNUSED_DBUS_CALL(dbus_error_is_set)
IMAGING_UNUSED_DBUS_CALL(dbus_message_iter_append_basic)
IMAGING_UNUSED_DBUS_CALL(dbus_message_iter_append_fixed_array)
IMAGING_UNUSED_DBUS_CALL(dbus_message_iter_close_container)
IMAGING_UNUSED_DBUS_CALL(dbus_message_iter_init_append)
IMAGING_UNUSED_DBUS_CALL(dbus_message_iter_open_container)
IMAGING_UNUSED_DBUS_CALL(dbus_message_new_signal)
IMAGING_UNUSED_DBUS_CALL(dbus_message_unref)
