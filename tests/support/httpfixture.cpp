#include "httpfixture.h"

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace kt9test {

struct HttpFixture::Impl {
    httplib::Server server;
    std::thread thread;
    int port = -1;
    mutable std::mutex lock;
    std::map<std::string, Handler> routes;
    std::vector<Request> log;

    void serve(const httplib::Request& in, httplib::Response& out)
    {
        Request request;
        request.method = in.method;
        request.path = in.path;
        request.body = in.body;
        for (const auto& param : in.params)
            request.form.emplace(param.first, param.second);
        // httplib leaves a form body of a POST undecoded when no handler for
        // content readers is set; decode it the same way as a query.
        if (in.method == "POST" &&
            in.get_header_value("Content-Type").find("x-www-form-urlencoded") != std::string::npos &&
            request.form.empty()) {
            httplib::Params params;
            httplib::detail::parse_query_text(in.body, params);
            for (const auto& param : params)
                request.form.emplace(param.first, param.second);
        }
        Handler handler;
        {
            std::lock_guard<std::mutex> guard(lock);
            log.push_back(request);
            const auto it = routes.find(in.path);
            if (it != routes.end())
                handler = it->second;
        }
        if (!handler) {
            out.status = 404;
            return;
        }
        const Response response = handler(request);
        if (response.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(response.delayMs));
        out.status = response.status;
        out.set_content(response.body, response.contentType.c_str());
    }
};

HttpFixture::Response HttpFixture::xml(const std::string& body, int status)
{
    Response r;
    r.status = status;
    r.body = body;
    return r;
}

std::string HttpFixture::Request::field(const std::string& name) const
{
    const auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

HttpFixture::HttpFixture() : m_impl(std::make_unique<Impl>())
{
    Impl& impl = *m_impl;
    auto handler = [&impl](const httplib::Request& in, httplib::Response& out) { impl.serve(in, out); };
    impl.server.Get(".*", handler);
    impl.server.Post(".*", handler);
    // One request per connection: the program's one access manager outlives
    // each test's server, and a connection it kept open would hold stop()
    // for the whole keep-alive time.
    impl.server.set_keep_alive_max_count(1);
    impl.port = impl.server.bind_to_any_port("127.0.0.1");
    if (impl.port > 0) {
        impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
        // stop() only ends a loop that is already running: a fixture torn
        // down before the thread got there would wait for it for good.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!impl.server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HttpFixture::~HttpFixture()
{
    m_impl->server.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

bool HttpFixture::listening() const
{
    return m_impl->port > 0;
}

int HttpFixture::port() const
{
    return m_impl->port;
}

QString HttpFixture::url(const std::string& path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_impl->port) + QString::fromStdString(path);
}

void HttpFixture::on(const std::string& path, Response response)
{
    on(path, [response](const Request&) { return response; });
}

void HttpFixture::on(const std::string& path, Handler handler)
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->routes[path] = std::move(handler);
}

std::vector<HttpFixture::Request> HttpFixture::requests() const
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->log;
}

std::vector<HttpFixture::Request> HttpFixture::requestsTo(const std::string& path) const
{
    std::vector<Request> matching;
    for (Request& r : requests())
        if (r.path == path)
            matching.push_back(std::move(r));
    return matching;
}

} // namespace kt9test
