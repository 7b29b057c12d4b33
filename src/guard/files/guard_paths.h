// Where every file of the guard lies: its own in the state folder, what
// every user may read in the public folder, the parent's conf.dat; and the
// places the Linux package gives them, which the notifier reads too.
#pragma once

#include <string>

namespace daylimit {

// The names in the public folder, which differ between systems (Linux
// /run/daylimit/status; Windows guard-status.txt in the data folder it
// shares with conf.dat).
struct PublicFileNames {
  const char* status;
  const char* notice;
};

struct GuardPaths {
  std::string conf;
  std::string rules;  // the parent's rules.txt, beside conf.dat unless named
  std::string record;   // with its copy beside it
  std::string grant;
  std::string history;  // with its copy beside it
  std::string status;
  std::string notice;
  std::string rules_in_force;  // beside the record
  std::string web_pairing;     // the parent's page: the open pairing code's hash
  std::string web_devices;     // and the paired devices' token hashes
  std::string requests;        // the children's requests for more time and their answers
};

// The paths in the folders; an empty public folder is the state folder. A
// folder named with backslashes, as on Windows, keeps them.
GuardPaths GuardPathsIn(const std::string& conf, const std::string& state_folder, const std::string& public_folder,
                        const PublicFileNames& names);

inline constexpr const char* kRulesFileName = "rules.txt";
// The rules in force, kept in the state folder beside the record so that a
// restart keeps them while the parent's file is refused.
inline constexpr const char* kRulesInForceFileName = "rules-in-force.txt";

inline constexpr const char* kGrantFileName = "grant.txt";
// The parent's page keeps its secrets in the state folder, which no child
// may read.
inline constexpr const char* kWebPairingFileName = "web-pairing.txt";
inline constexpr const char* kWebDevicesFileName = "web-devices.txt";
inline constexpr const char* kHistoryFileName = "history.txt";
// Who asked for more time, in his own words, and what the parent answered.
inline constexpr const char* kRequestsFileName = "requests.txt";

inline constexpr const char* kLinuxConfPath = "/etc/daylimit/conf.dat";
inline constexpr const char* kLinuxStateFolder = "/var/lib/daylimit";
// The unit's RuntimeDirectory=daylimit, mode 0755.
inline constexpr const char* kLinuxPublicFolder = "/run/daylimit";
inline constexpr PublicFileNames kLinuxPublicNames{"status", "notice"};

}  // namespace daylimit
