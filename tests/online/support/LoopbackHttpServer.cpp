/*
 * Serves one test's HTTP traffic from a background thread on a loopback port. The constructor
 * binds a kernel-chosen port and starts serve(), which accepts one connection at a time until
 * stop(), the connection cap or the lifetime deadline. Each connection is read by readRequest,
 * recorded under the mutex, passed to the handler, and answered according to the reply's stall,
 * trickle and length options, then closed. The accept loop, the read loop and every stall all
 * check the stopping flag and the deadline, so stop() or the destructor ends each of them within
 * about one tick.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace
{
// Limits both the announced Content-Length and the raw bytes buffered while reading one request.
constexpr size_t kMaxRequestBytes = 4 * 1024 * 1024;
// Poll and sleep interval, which bounds how long a loop takes to notice stop() or the deadline.
constexpr int kTickMs = 20;

int bindLoopback(int& boundPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back into boundPort.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(fd);
        return -1;
    }
    boundPort = ntohs(address.sin_port);
    return fd;
}

bool sendAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size())
    {
        // MSG_NOSIGNAL makes a send to a peer that has already closed fail with an error instead
        // of raising SIGPIPE.
        const auto count = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

const char* reasonPhrase(int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 401: return "Unauthorized";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        // Any status not listed gets this generic phrase, and only the numeric code varies.
        default: return "Status";
    }
}
}

LoopbackHttpServer::LoopbackHttpServer(Handler h, int maxConnectionCount, std::chrono::milliseconds lifetime)
    : handler(std::move(h)), maxConnections(maxConnectionCount), deadline(std::chrono::steady_clock::now() + lifetime)
{
    listenFd = bindLoopback(port);
    if (listenFd < 0 || ::listen(listenFd, 8) != 0)
        throw std::runtime_error("loopback server could not listen");
    // The thread starts last because serve() reads listenFd and the limits that are set above.
    thread = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Setting the flag first lets serve() and any stall return, so the join does not wait for the
    // whole lifetime.
    stop();
    if (thread.joinable())
        thread.join();
    ::close(listenFd);
}

void LoopbackHttpServer::stop()
{
    stopping = true;
}

std::string LoopbackHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::getRequests() const
{
    const std::lock_guard<std::mutex> sl(lock);
    return requests;
}

int LoopbackHttpServer::findUnusedPort()
{
    // Stays 0 when the bind fails.
    int unused = 0;
    const int fd = bindLoopback(unused);
    if (fd >= 0)
        ::close(fd);
    return unused;
}

void LoopbackHttpServer::serve()
{
    int served = 0;
    // served counts every accepted connection, including one whose request never reads completely.
    while (!stopping && served < maxConnections && std::chrono::steady_clock::now() < deadline)
    {
        pollfd waiting { listenFd, POLLIN, 0 };
        // A timed poll instead of a blocking accept lets the loop re-check stopping and the
        // deadline every tick.
        if (::poll(&waiting, 1, kTickMs) <= 0)
            continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++served;
        handleConnection(fd);
        ::close(fd);
    }
}

void LoopbackHttpServer::stallUntilStopped()
{
    while (!stopping && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
}

bool LoopbackHttpServer::readRequest(int fd, Request& request)
{
    std::string data;
    size_t headerEnd = std::string::npos;
    size_t bodyLength = 0;
    bool continueSent = false;
    // Each request gets its own 5 s read limit, separate from the server's lifetime.
    const auto readDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;)
    {
        if (headerEnd == std::string::npos)
        {
            headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos)
            {
                std::vector<std::string> lines;
                size_t start = 0;
                // Splits the header block at CRLF. The first line is the request line, so "GET /a
                // HTTP/1.1" yields method "GET" and target "/a".
                while (start < headerEnd)
                {
                    const auto end = data.find("\r\n", start);
                    lines.push_back(data.substr(start, end - start));
                    start = end + 2;
                }
                const auto& first = lines.front();
                request.method = first.substr(0, first.find(' '));
                request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
                for (size_t i = 1; i < lines.size(); ++i)
                {
                    request.headerLines.push_back(lines[i]);
                    const auto colon = lines[i].find(':');
                    if (colon == std::string::npos)
                        continue;
                    auto name = lower(lines[i].substr(0, colon));
                    auto value = lines[i].substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    auto& slot = request.headers[name];
                    // Repeated headers merge in arrival order: "X: a" and then "X: b" give "a, b".
                    slot = slot.empty() ? value : slot + ", " + value;
                }
                const auto length = request.headers.find("content-length");
                bodyLength = length != request.headers.end() ? std::stoul(length->second) : 0;
                if (bodyLength > kMaxRequestBytes)
                    return false;
                const auto expect = request.headers.find("expect");
                // continueSent ensures the interim 100 reply goes out at most once, before the
                // body, to clients that wait for it.
                if (expect != request.headers.end() && lower(expect->second) == "100-continue" && !continueSent)
                {
                    continueSent = true;
                    if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
                        return false;
                }
            }
        }
        // The request is complete once the data holds the headers, the 4-byte blank line and the
        // body. For example, headerEnd 40 with length 10 needs 54 bytes, and any extra bytes are
        // dropped.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + bodyLength)
        {
            request.body = data.substr(headerEnd + 4, bodyLength);
            return true;
        }
        if (stopping || std::chrono::steady_clock::now() > readDeadline || data.size() > kMaxRequestBytes)
            return false;
        pollfd readable { fd, POLLIN, 0 };
        // On a poll timeout the loop runs again, which re-checks the stop, time and size limits
        // above.
        if (::poll(&readable, 1, kTickMs) <= 0)
            continue;
        char chunk[16384];
        const auto count = ::recv(fd, chunk, sizeof(chunk), 0);
        if (count <= 0)
            return false;
        data.append(chunk, static_cast<size_t>(count));
    }
}

void LoopbackHttpServer::handleConnection(int fd)
{
    Request request;
    if (!readRequest(fd, request))
        return;
    {
        const std::lock_guard<std::mutex> sl(lock);
        // The request is recorded before the handler runs, so getRequests() sees it even when the
        // reply stalls.
        requests.push_back(request);
    }
    const Reply reply = handler(request);
    if (reply.stallBeforeHeaders)
    {
        // Nothing is sent; serve() closes the socket after this returns.
        stallUntilStopped();
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n"
                     + "Content-Type: " + reply.contentType + "\r\nConnection: close\r\n";
    if (!reply.location.empty())
        head += "Location: " + reply.location + "\r\n";
    if (!reply.noContentLength)
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    head += "\r\n";
    // This applies only when the cut falls inside the body. For example, a 100-byte body with
    // stallAfterBytes 30 announces 100 bytes but sends 30.
    if (reply.stallAfterBytes >= 0 && static_cast<size_t>(reply.stallAfterBytes) < reply.body.size())
    {
        if (sendAll(fd, head + reply.body.substr(0, static_cast<size_t>(reply.stallAfterBytes))))
            stallUntilStopped();
        return;
    }
    if (reply.trickleBytes > 0)
    {
        if (!sendAll(fd, head))
            return;
        // substr shortens the final piece, so a 10-byte body sent in pieces of 4 goes out as 4, 4
        // and 2 bytes.
        const auto piece = static_cast<size_t>(reply.trickleBytes);
        for (size_t at = 0; at < reply.body.size(); at += piece)
        {
            // These checks run before each piece, so stop() or the deadline ends the trickle
            // between pieces.
            if (stopping || std::chrono::steady_clock::now() > deadline || !sendAll(fd, reply.body.substr(at, piece)))
                return;
            std::this_thread::sleep_for(reply.tricklePause);
        }
        ::shutdown(fd, SHUT_WR);
        return;
    }
    // A failed send is not reported, because serve() closes the socket either way.
    sendAll(fd, head + reply.body);
    ::shutdown(fd, SHUT_WR);
}
