// daylimit-web.exe: the page's HTTPS server as the daylimit-web service,
// run by the service manager as its own virtual account
// (NT SERVICE\daylimit-web), or in the console when something else started
// it (the tests, a parent who wants to watch it), until Ctrl+C. The server
// itself knows nothing of services: the same RunWebProgram runs either way,
// with the options of the service's command line.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "web/server/web_program.h"

namespace daylimit {
namespace {

constexpr wchar_t kServiceName[] = L"daylimit-web";

std::vector<std::string> arguments;

// The one running server, for a stop from the service manager's thread or
// the console's. Stop is asked once; Run returns only after it (the service
// has no idle end), so the server is still there when asked.
std::atomic<HttpsServer*> running{nullptr};
std::atomic<bool> stop_asked{false};

void AskStop() {
  if (stop_asked.exchange(true)) return;
  if (HttpsServer* server = running.load()) server->Stop();
}

void Started(HttpsServer& server) {
  running.store(&server);
  // A stop that came before the server was there.
  if (stop_asked.load()) server.Stop();
}

class Service {
 public:
  void Main() {
    handle_ = ::RegisterServiceCtrlHandlerExW(kServiceName, &Service::Control, this);
    if (!handle_) return;
    Report(SERVICE_RUNNING);
    const int exit_code = RunWebProgram(arguments, Started);
    running.store(nullptr);
    Report(SERVICE_STOPPED, exit_code == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR, static_cast<DWORD>(exit_code));
  }

 private:
  static DWORD WINAPI Control(DWORD control, DWORD, void*, void* context) {
    auto& service = *static_cast<Service*>(context);
    switch (control) {
      case SERVICE_CONTROL_STOP:
      case SERVICE_CONTROL_SHUTDOWN:
        service.Report(SERVICE_STOP_PENDING);
        AskStop();
        return NO_ERROR;
      case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
      default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
  }

  // From ServiceMain's thread and the handler's, one at a time.
  void Report(DWORD state, DWORD exit_code = NO_ERROR, DWORD program_exit_code = 0) {
    ::EnterCriticalSection(&reporting_);
    status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status_.dwCurrentState = state;
    status_.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status_.dwWin32ExitCode = exit_code;
    status_.dwServiceSpecificExitCode = program_exit_code;
    status_.dwWaitHint = state == SERVICE_STOP_PENDING ? 5000 : 0;
    status_.dwCheckPoint = state == SERVICE_STOP_PENDING ? status_.dwCheckPoint + 1 : 0;
    ::SetServiceStatus(handle_, &status_);
    ::LeaveCriticalSection(&reporting_);
  }

 public:
  Service() { ::InitializeCriticalSection(&reporting_); }
  ~Service() { ::DeleteCriticalSection(&reporting_); }

 private:
  SERVICE_STATUS_HANDLE handle_ = nullptr;
  SERVICE_STATUS status_{};
  CRITICAL_SECTION reporting_;
};

void WINAPI ServiceMain(DWORD, wchar_t**) { Service().Main(); }

BOOL WINAPI OnConsoleControl(DWORD) {
  AskStop();
  return TRUE;
}

}  // namespace
}  // namespace daylimit

int main(int argc, char** argv) {
  using namespace daylimit;
  // Only the system's own folder for DLLs that are loaded by name.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  // The guard's `web on` runs it so to make the certificate: never a service.
  if (!arguments.empty() && arguments[0] == "--make-certificate") return RunWebProgram(arguments);
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(kServiceName), &ServiceMain}, {nullptr, nullptr}};
  if (::StartServiceCtrlDispatcherW(table)) return 0;
  if (::GetLastError() != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return 1;
  ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  return RunWebProgram(arguments, Started);
}
