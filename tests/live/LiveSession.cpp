/*
 * Builds each live test's world: the constructor prepares the tree and profile and aims the
 * session bus at a socket path nothing serves, start() sets DISPLAY only once Xvfb is up, and
 * LiveTest skips without Xvfb.
 */
#include "tests/live/LiveSession.h"

#include <signal.h>

namespace vntest {

std::string LiveSession::unavailable() {
    return XvfbServer::installed() ? std::string() : "Xvfb is not installed; the live display is not tested";
}

LiveSession::LiveSession() {
    prepareLiveProfile(tree_, env_);
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tree_.dir().path() / "no-bus").string());
}

bool LiveSession::start(int width, int height, int depth) {
    if (!xvfb_.start(width, height, tree_.dir().path(), depth)) return false;
    env_.set("DISPLAY", xvfb_.display());
    return true;
}

void LiveTest::SetUp() {
    if (const std::string why = LiveSession::unavailable(); !why.empty()) GTEST_SKIP() << why;
    session.emplace();
    tree = &session->tree();
    xvfb = &session->xvfb();
    ASSERT_TRUE(session->start(screen_.first, screen_.second)) << "the Xvfb server did not come up";
}

void LiveTest::TearDown() {
    // The children are signalled while the session and its Xvfb server still exist; those go with
    // the fixture later.
    if (trigger) trigger->signal(SIGTERM);
    if (server) server->signal(SIGTERM);
    trigger.reset();
    server.reset();
}

}  // namespace vntest
