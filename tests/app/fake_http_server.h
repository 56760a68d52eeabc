// A small HTTP server on 127.0.0.1 for the tests: records each request and answers it with
// the next scripted reply, or keeps the connection open without answering.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vornik::app::test {

struct HttpRequest {
    std::string head;  // request line and headers, as received
    std::string body;
};

class FakeHttpServer {
public:
    // nullopt: hold the connection without an answer.
    using Reply = std::optional<std::string>;

    FakeHttpServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeHttpServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        for (int c : held_) ::close(c);
    }
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void reply_json(std::string body) {
        std::lock_guard l(m_);
        replies_.push_back(std::move(body));
    }
    void hold() {
        std::lock_guard l(m_);
        replies_.push_back(std::nullopt);
    }
    std::vector<HttpRequest> requests() {
        std::lock_guard l(m_);
        return requests_;
    }
    // Waits until `n` requests have come in.
    bool wait_requests(std::size_t n, std::chrono::milliseconds limit) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, limit, [&] { return requests_.size() >= n; });
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            HttpRequest req;
            if (!read_request(c, req)) {
                ::close(c);
                continue;
            }
            Reply reply;
            {
                std::lock_guard l(m_);
                requests_.push_back(req);
                if (!replies_.empty()) {
                    reply = std::move(replies_.front());
                    replies_.pop_front();
                }
            }
            cv_.notify_all();
            if (!reply) {
                held_.push_back(c);
                continue;
            }
            const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(reply->size()) + "\r\nConnection: close\r\n\r\n" + *reply;
            std::size_t sent = 0;
            while (sent < out.size()) {
                const ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(c);
        }
    }

    bool read_request(int c, HttpRequest& req) {
        std::string data;
        char buf[8192];
        std::size_t head_end = std::string::npos;
        std::size_t length = 0;
        for (;;) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return false;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return false;
            data.append(buf, static_cast<std::size_t>(n));
            if (head_end == std::string::npos) {
                head_end = data.find("\r\n\r\n");
                if (head_end == std::string::npos) continue;
                req.head = data.substr(0, head_end);
                std::string lower = req.head;
                for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
                    length = std::stoul(lower.substr(at + 17));
            }
            if (data.size() >= head_end + 4 + length) {
                req.body = data.substr(head_end + 4, length);
                return true;
            }
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Reply> replies_;
    std::vector<HttpRequest> requests_;
    std::vector<int> held_;
};

}  // namespace vornik::app::test
