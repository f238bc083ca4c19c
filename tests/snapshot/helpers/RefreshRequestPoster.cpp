// Plays the widget's refresh button in a process of its own: writes a refresh token into the
// folder given as the first argument (unless --no-token follows) and posts the refresh signal.
#include <cstdio>
#include <cstring>

#include "base/Date.h"
#include "snapshot/WidgetRefreshSignal.h"
#include "snapshot/WidgetRefreshTokenStore.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: refresh_request_poster FOLDER [--no-token]\n", stderr);
    return 64;
  }
  const bool withToken = !(argc > 2 && std::strcmp(argv[2], "--no-token") == 0);
  if (withToken) {
    auto token = brelt::WidgetRefreshTokenStore::issueToken(argv[1], brelt::SystemClock().now());
    if (!token) return 2;
  }
  brelt::WidgetRefreshSignal::post();
  return 0;
}
