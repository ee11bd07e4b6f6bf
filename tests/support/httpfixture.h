#pragma once
// A real HTTP server on 127.0.0.1, on a free port, in its own thread: the
// network code under test talks to it exactly as to the update server. Each
// test says what a path answers; every request is recorded with its form.

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kt9test {

class HttpFixture {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string body;
        /// Query and form-encoded body fields, decoded.
        std::multimap<std::string, std::string> form;
        std::string field(const std::string& name) const;
    };
    struct Response {
        int status = 200;
        std::string body;
        std::string contentType = "text/xml; charset=utf-8";
        /// Held back this long before the answer, to keep a request in flight.
        int delayMs = 0;
    };
    using Handler = std::function<Response(const Request&)>;
    /// An XML answer with `status`.
    static Response xml(const std::string& body, int status = 200);

    HttpFixture();
    ~HttpFixture();
    HttpFixture(const HttpFixture&) = delete;
    HttpFixture& operator=(const HttpFixture&) = delete;

    bool listening() const;
    int port() const;
    /// "http://127.0.0.1:PORT" + path.
    QString url(const std::string& path) const;

    /// What `path` answers, for any method; a path without an answer gets 404.
    void on(const std::string& path, Response response);
    void on(const std::string& path, Handler handler);

    /// Every request so far, oldest first (a copy).
    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kt9test
