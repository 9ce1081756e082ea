// A file manager on the session bus for the reveal tests: owns
// org.freedesktop.FileManager1, answers ShowItems and writes each URI it was
// asked to show as one line to the file given as its argument. Prints
// "ready" once it owns the name; ends after 30 s.
#include <dbus/dbus.h>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
  if (!connection) return 1;
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  if (dbus_bus_request_name(connection, "org.freedesktop.FileManager1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) !=
      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
    return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end && dbus_connection_read_write(connection, 100)) {
    while (DBusMessage* message = dbus_connection_pop_message(connection)) {
      if (dbus_message_is_method_call(message, "org.freedesktop.FileManager1", "ShowItems")) {
        DBusMessageIter args, array;
        if (dbus_message_iter_init(message, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
          dbus_message_iter_recurse(&args, &array);
          if (FILE* out = std::fopen(argv[1], "a")) {
            while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
              const char* uri;
              dbus_message_iter_get_basic(&array, &uri);
              std::fprintf(out, "%s\n", uri);
              dbus_message_iter_next(&array);
            }
            std::fclose(out);
          }
        }
        DBusMessage* reply = dbus_message_new_method_return(message);
        dbus_connection_send(connection, reply, nullptr);
        dbus_connection_flush(connection);
        dbus_message_unref(reply);
      }
      dbus_message_unref(message);
    }
  }
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
  return 0;
}
