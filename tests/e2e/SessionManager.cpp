// A desktop session manager for the end-to-end test: the few steps of the X session management
// protocol (XSMP, through libSM and libICE) that a log-out takes, driven line by line from the
// test, so that the program meets a log-out as a desktop makes it.
//
// It prints "SESSION_MANAGER <address>" first (the value a program finds the manager by), then one
// line for each thing its one client does: "registered", "interact-request" (the manager lets it
// ask the user at once), "interact-done cancel=0|1", "save-yourself-done success=0|1" and "closed".
// It reads these commands on its input:
//   save-yourself any|none   a log-out's save: shutdown, with the user to be asked (any) or not
//   die                      the session ends: the client must go
//   shutdown-cancelled       the log-out was given up
// It ends when its input closes, when its client has gone, or after five minutes whatever happens.
//
// Usage: zephor_session_manager
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

SmsConn gClient = nullptr;
IceConn gClientIce = nullptr;
bool gClosed = false;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Anyone on this machine may connect: the test sets the address in its own program's
// environment only.
Bool AnyHost(char*) { return True; }

Status RegisterClient(SmsConn conn, SmPointer, char*) {
  char* id = SmsGenerateClientID(conn);
  const Status status = SmsRegisterClientReply(conn, id ? id : const_cast<char*>("zephor-test-client"));
  std::free(id);
  Say("registered");
  return status;
}

void InteractRequest(SmsConn conn, SmPointer, int) {
  Say("interact-request");
  SmsInteract(conn);
}

void InteractDone(SmsConn, SmPointer, Bool cancel) {
  Say(std::string("interact-done cancel=") + (cancel ? "1" : "0"));
}

void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void SaveYourselfPhase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }

void SaveYourselfDone(SmsConn, SmPointer, Bool success) {
  Say(std::string("save-yourself-done success=") + (success ? "1" : "0"));
}

// The connection itself goes with this program.
void CloseConnection(SmsConn conn, SmPointer, int count, char** reasons) {
  SmFreeReasons(count, reasons);
  SmsCleanUp(conn);
  gClient = nullptr;
  gClosed = true;
  Say("closed");
}

void SetProperties(SmsConn, SmPointer, int count, SmProp** props) {
  for (int k = 0; k < count; ++k) SmFreeProperty(props[k]);
  std::free(props);
}

void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
  for (int k = 0; k < count; ++k) std::free(names[k]);
  std::free(names);
}

void GetProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

Status NewClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
  if (gClient) return 0;  // one client
  gClient = conn;
  gClientIce = SmsGetIceConnection(conn);
  std::memset(callbacks, 0, sizeof *callbacks);
  callbacks->register_client.callback = RegisterClient;
  callbacks->interact_request.callback = InteractRequest;
  callbacks->interact_done.callback = InteractDone;
  callbacks->save_yourself_request.callback = SaveYourselfRequest;
  callbacks->save_yourself_phase2_request.callback = SaveYourselfPhase2Request;
  callbacks->save_yourself_done.callback = SaveYourselfDone;
  callbacks->close_connection.callback = CloseConnection;
  callbacks->set_properties.callback = SetProperties;
  callbacks->delete_properties.callback = DeleteProperties;
  callbacks->get_properties.callback = GetProperties;
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
          SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
          SmsGetPropertiesProcMask;
  return 1;
}

void Command(const std::string& line) {
  if (!gClient) {
    Say("no-client");
    return;
  }
  if (line == "save-yourself any" || line == "save-yourself none")
    SmsSaveYourself(gClient, SmSaveBoth, True,
                    line == "save-yourself any" ? SmInteractStyleAny : SmInteractStyleNone, False);
  else if (line == "die")
    SmsDie(gClient);
  else if (line == "shutdown-cancelled")
    SmsShutdownCancelled(gClient);
  else
    Say("unknown-command " + line);
}

}  // namespace

int main() {
  alarm(300);  // a guard: the test ends it long before
  char error[256] = "";
  if (!SmsInitialize("ZEPHOR test", "1.0", NewClient, nullptr, AnyHost, sizeof error, error)) {
    std::fprintf(stderr, "SmsInitialize: %s\n", error);
    return 1;
  }
  int count = 0;
  IceListenObj* listeners = nullptr;
  if (!IceListenForConnections(&count, &listeners, sizeof error, error) || count == 0) {
    std::fprintf(stderr, "IceListenForConnections: %s\n", error);
    return 1;
  }
  // The local connections only: the program is on this machine.
  std::string address;
  for (int k = 0; k < count; ++k) {
    IceSetHostBasedAuthProc(listeners[k], AnyHost);
    char* id = IceGetListenConnectionString(listeners[k]);
    if (id && (std::strncmp(id, "local/", 6) == 0 || std::strncmp(id, "unix/", 5) == 0))
      address += (address.empty() ? "" : ",") + std::string(id);
    std::free(id);
  }
  Say("SESSION_MANAGER " + address);

  std::string input;
  bool inputOpen = true;
  std::vector<IceConn> connections;
  while (inputOpen && !gClosed) {
    std::vector<pollfd> fds;
    fds.push_back({STDIN_FILENO, POLLIN, 0});
    for (int k = 0; k < count; ++k) fds.push_back({IceGetListenConnectionNumber(listeners[k]), POLLIN, 0});
    for (IceConn c : connections) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) {
      char buffer[256];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) {
        inputOpen = false;
      } else {
        input.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = input.find('\n')) != std::string::npos;) {
          Command(input.substr(0, end));
          input.erase(0, end + 1);
        }
      }
    }
    for (int k = 0; k < count; ++k)
      if (fds[1 + static_cast<size_t>(k)].revents) {
        IceAcceptStatus status;
        if (IceConn c = IceAcceptConnection(listeners[k], &status)) connections.push_back(c);
      }
    std::vector<IceConn> open;
    for (size_t k = 0; k < connections.size(); ++k) {
      IceConn c = connections[k];
      const size_t at = 1 + static_cast<size_t>(count) + k;
      IceProcessMessagesStatus status = IceProcessMessagesSuccess;
      if (at < fds.size() && fds[at].revents) status = IceProcessMessages(c, nullptr, nullptr);
      if (gClosed && c == gClientIce) continue;            // its client said goodbye
      if (status == IceProcessMessagesConnectionClosed) {  // closed and freed by the library
        if (c == gClientIce) {
          gClosed = true;
          Say("closed");
        }
        continue;
      }
      if (status == IceProcessMessagesIOError ||
          (IceConnectionStatus(c) != IceConnectPending && IceConnectionStatus(c) != IceConnectAccepted)) {
        if (c == gClientIce) {
          gClosed = true;
          Say("closed");
        }
        IceSetShutdownNegotiation(c, False);
        IceCloseConnection(c);
        continue;
      }
      open.push_back(c);
    }
    connections = open;
  }
  IceFreeListenObjs(count, listeners);
  return 0;
}
