// SPDX-License-Identifier: MIT
#include "host/control/control_session.h"

namespace skerry {

namespace {

void Append(const std::vector<std::string>& reply, std::string& out) {
    for (const std::string& line : reply) {
        out += line;
        out += '\n';
    }
}

} // namespace

void ControlSession::Run(std::string_view& input, std::string& out, std::size_t outLimit) {
    while (!waiting_ && !input.empty() && out.size() < outLimit) {
        if (const auto line = lines_.Next(input)) {
            Take(*line, out);
        }
    }
}

void ControlSession::Finish(std::string& out) {
    if (const auto line = lines_.Finish()) {
        Take(*line, out);
    }
}

StationAction* ControlSession::Awaited() const {
    return waiting_ ? waiting_->action.get() : nullptr;
}

void ControlSession::Settle(std::string& out) {
    if (waiting_) {
        Append(waiting_->Settle(), out);
        waiting_.reset();
    }
}

void ControlSession::Take(const LineAssembler::Line& line, std::string& out) {
    if (line.overlong) {
        out += "error: line too long\n";
        return;
    }
    ControlOutcome outcome = RunControlCommand(target_, line.text);
    if (outcome.action) {
        waiting_ = std::move(outcome);
        return;
    }
    Append(outcome.reply, out);
}

} // namespace skerry
