#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 that plays a web service for one test: it answers each
// request with what the handler says, records what it received, and stops by itself after a
// number of connections or a lifetime, whichever comes first (or when destroyed).
class LoopbackHttpServer
{
public:
    struct Request
    {
        std::string method;
        std::string target;
        // Header names lower-cased; a repeated header keeps its values joined by ", ".
        std::map<std::string, std::string> headers;
        // The header lines as sent, in order.
        std::vector<std::string> headerLines;
        std::string body;
    };

    struct Reply
    {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        // Sends the headers and this many bytes of the body, announcing the whole length, then
        // sends nothing more until the server stops; -1 sends everything.
        int stallAfterBytes = -1;
        // Sends nothing at all and keeps the connection open until the server stops.
        bool stallBeforeHeaders = false;
        // Leaves out Content-Length and ends the body by closing the connection.
        bool noContentLength = false;
        // Sends the body this many bytes at a time, pausing between pieces (0: all at once).
        int trickleBytes = 0;
        std::chrono::milliseconds tricklePause { 0 };
        // A Location header, for a redirect.
        std::string location = {};
    };

    using Handler = std::function<Reply(const Request&)>;

    explicit LoopbackHttpServer(Handler handler, int maxConnections = 4,
                                std::chrono::milliseconds lifetime = std::chrono::seconds(30));
    ~LoopbackHttpServer();

    int getPort() const { return port; }
    std::string url(const std::string& path) const;
    std::vector<Request> getRequests() const;
    // Stops serving at once: stalled connections are closed.
    void stop();

    // A port on 127.0.0.1 where nothing listens (bound, then released).
    static int findUnusedPort();

private:
    void serve();
    void handleConnection(int fd);
    bool readRequest(int fd, Request& request);
    void stallUntilStopped();

    Handler handler;
    int maxConnections;
    std::chrono::steady_clock::time_point deadline;
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    std::vector<Request> requests;
    std::thread thread;
};
