#pragma once
// The lines of the library's log that hold a text, kept from the moment the capture is made.
// Made as a namespace-scope object of a test program, it joins the log before any thread of the
// library runs (the log's sinks may not change while one writes) and stays until the end:
//
//   const TestSupport::LoggedLines skipWarnings("fell behind");
//   const size_t mark = skipWarnings.count();
//   ...
//   EXPECT_TRUE(ok) << skipWarnings.textSince(mark);

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "sdk/core/Log.hpp"

namespace TestSupport {

class LoggedLines {
public:
    explicit LoggedLines(std::string text) : sink_(std::make_shared<Sink>(std::move(text))) {
        VexaDevice::Utility::sdkLog()->sinks().push_back(sink_);
    }

    size_t count() const { return sink_->lines().size(); }

    // The lines logged after the first `mark`.
    std::vector<std::string> since(size_t mark) const {
        auto lines = sink_->lines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines.size())));
        return lines;
    }
    // The same, one a line.
    std::string textSince(size_t mark) const {
        std::string text;
        for (const auto& line : since(mark)) text += line + "\n";
        return text;
    }

private:
    class Sink final : public spdlog::sinks::base_sink<std::mutex> {
    public:
        explicit Sink(std::string text) : text_(std::move(text)) {}

        std::vector<std::string> lines() {
            std::lock_guard lock(mutex_);
            return lines_;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& message) override {
            const std::string payload(message.payload.begin(), message.payload.end());
            if (payload.find(text_) != std::string::npos) lines_.push_back(payload);
        }
        void flush_() override {}

    private:
        const std::string text_;
        std::vector<std::string> lines_;  // under the base's mutex_
    };

    const std::shared_ptr<Sink> sink_;
};

}  // namespace TestSupport
