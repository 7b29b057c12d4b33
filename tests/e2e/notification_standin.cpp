// A notification service for the tests where Python is not (the booted
// Debian container): owns org.freedesktop.Notifications on the session bus
// it is started on and appends each Notify call to RECORD as one JSON
// object a line ({"id", "summary", "body", "actions", "urgency"}). It shows
// nothing. With --click KEY it stands for a user who clicks: a
// notification that offers the action KEY gets its ActionInvoked signal
// right after the reply, as a real service sends it on a click.
//   notification_standin RECORD [--click KEY]
// RECORD.ready appears once the name is owned.
#include <dbus/dbus.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

struct Notify {
  std::string summary, body;
  std::vector<std::string> actions;
  int urgency = -1;
};

bool ReadNotify(DBusMessage* message, Notify& notify) {
  DBusMessageIter arguments;
  if (!dbus_message_iter_init(message, &arguments)) return false;
  const auto next_string = [&](std::string* into) {
    if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_STRING) return false;
    const char* text = nullptr;
    dbus_message_iter_get_basic(&arguments, &text);
    if (into) *into = text;
    dbus_message_iter_next(&arguments);
    return true;
  };
  if (!next_string(nullptr)) return false;  // app
  dbus_message_iter_next(&arguments);        // replaces_id
  if (!next_string(nullptr) || !next_string(&notify.summary) || !next_string(&notify.body)) return false;
  if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY) return false;
  DBusMessageIter actions;
  dbus_message_iter_recurse(&arguments, &actions);
  while (dbus_message_iter_get_arg_type(&actions) == DBUS_TYPE_STRING) {
    const char* text = nullptr;
    dbus_message_iter_get_basic(&actions, &text);
    notify.actions.emplace_back(text);
    dbus_message_iter_next(&actions);
  }
  dbus_message_iter_next(&arguments);
  DBusMessageIter hints;
  dbus_message_iter_recurse(&arguments, &hints);
  while (dbus_message_iter_get_arg_type(&hints) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter entry, variant;
    dbus_message_iter_recurse(&hints, &entry);
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    dbus_message_iter_next(&entry);
    dbus_message_iter_recurse(&entry, &variant);
    if (std::strcmp(key, "urgency") == 0 && dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BYTE) {
      unsigned char urgency = 0;
      dbus_message_iter_get_basic(&variant, &urgency);
      notify.urgency = urgency;
    }
    dbus_message_iter_next(&hints);
  }
  return true;
}

void Send(DBusConnection* bus, DBusMessage* message) {
  dbus_connection_send(bus, message, nullptr);
  dbus_message_unref(message);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--click")) {
    std::fputs("usage: notification_standin RECORD [--click KEY]\n", stderr);
    return 2;
  }
  const std::string record = argv[1];
  const std::string click = argc == 4 ? argv[3] : "";
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get(DBUS_BUS_SESSION, &error);
  if (!bus) {
    std::fprintf(stderr, "notification_standin: %s\n", error.message);
    return 1;
  }
  if (dbus_bus_request_name(bus, kName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "notification_standin: %s is taken\n", kName);
    return 1;
  }
  std::ofstream(record + ".ready").close();
  dbus_uint32_t last_id = 0;
  while (dbus_connection_read_write(bus, -1)) {
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
      if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
        dbus_message_unref(message);
        continue;
      }
      DBusMessage* reply = dbus_message_new_method_return(message);
      Notify notify;
      if (dbus_message_is_method_call(message, kName, "Notify") && ReadNotify(message, notify)) {
        const dbus_uint32_t id = ++last_id;
        dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
        Send(bus, reply);
        nlohmann::json line = {{"id", id},
                               {"summary", notify.summary},
                               {"body", notify.body},
                               {"actions", notify.actions},
                               {"urgency", notify.urgency}};
        std::ofstream(record, std::ios::app) << line.dump() << "\n";
        for (std::size_t key = 0; key < notify.actions.size(); key += 2) {
          if (click.empty() || notify.actions[key] != click) continue;
          DBusMessage* signal = dbus_message_new_signal(kPath, kName, "ActionInvoked");
          const char* clicked = click.c_str();
          dbus_message_append_args(signal, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &clicked, DBUS_TYPE_INVALID);
          Send(bus, signal);
        }
      } else if (dbus_message_is_method_call(message, kName, "GetCapabilities")) {
        DBusMessageIter arguments, list;
        dbus_message_iter_init_append(reply, &arguments);
        dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "s", &list);
        for (const char* capability : {"body", "actions"}) {
          dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &capability);
        }
        dbus_message_iter_close_container(&arguments, &list);
        Send(bus, reply);
      } else if (dbus_message_is_method_call(message, kName, "GetServerInformation")) {
        const char* words[] = {"daylimit-test-standin", "daylimit", "1", "1.2"};
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &words[0], DBUS_TYPE_STRING, &words[1], DBUS_TYPE_STRING,
                                 &words[2], DBUS_TYPE_STRING, &words[3], DBUS_TYPE_INVALID);
        Send(bus, reply);
      } else if (dbus_message_is_method_call(message, kName, "CloseNotification")) {
        Send(bus, reply);
      } else {
        dbus_message_unref(reply);
        Send(bus, dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "not a call of this service"));
      }
      dbus_connection_flush(bus);
      dbus_message_unref(message);
    }
  }
  return 0;
}
