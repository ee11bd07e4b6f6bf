// kt9-update-server: the stand-in update server as a program. Prints
// "URL <configuration address>" as its first line, then one line per request,
// until interrupted.

#include "updateserver.h"

#include <csignal>
#include <cstdio>
#include <mutex>
#include <signal.h>

int main(int argc, char** argv)
{
    kt9upd::Options options;
    options.fixtureDir = KT9_UPDATE_FIXTURE_DIR;
    std::string error;
    switch (kt9upd::parseArguments(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    case kt9upd::ParseResult::Help: kt9upd::printUsage(stdout); return 0;
    case kt9upd::ParseResult::Bad: std::fprintf(stderr, "kt9-update-server: %s\n", error.c_str()); return 2;
    case kt9upd::ParseResult::Run: break;
    }

    // Block the ending signals before the server's threads exist, so only
    // sigwait below receives them and the server stops in order.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    kt9upd::UpdateServer server(options);
    std::mutex outputLock;
    server.setLogger([&outputLock](const std::string& line) {
        std::lock_guard<std::mutex> guard(outputLock);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    if (!server.start(error) || (!options.imagesDir.empty() && !server.writeImages(options.imagesDir, error))) {
        std::fprintf(stderr, "kt9-update-server: %s\n", error.c_str());
        return 1;
    }
    {
        std::lock_guard<std::mutex> guard(outputLock);
        std::printf("URL %s\n", server.configUrl().c_str());
        std::fflush(stdout);
    }
    int signal = 0;
    sigwait(&ending, &signal);
    server.stop();
    return 0;
}
