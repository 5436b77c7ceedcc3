// SPDX-License-Identifier: MIT
// The verbs that ask the station something, watch it, or give it one command.
#include "app/skerryctl/verbs.h"
#include "operator/sentences.h"

#include <memory>

namespace skerry::ctl {

namespace {

// Registers the verbs that query the station, watch it or send it something. Each binds its
// options to shared storage that its run lambda keeps alive, since parsing fills it after
// registration has returned. Most single commands go through Command, which stores a function that
// builds the sentence and calls it only at the run, so that it sees the parsed values.
void AddQueries(VerbTable& v) {
    auto infoJson = std::make_shared<bool>(false);
    CLI::App* info = v.LineVerb("info", "Ask the station for its version ($PKWO,2,0).");
    info->add_flag("--json", *infoJson, "One JSON object: version and port.");
    v.Runs(info, [&v, infoJson] { return RunInfo(v.g, *infoJson); });

    auto statusJson = std::make_shared<bool>(false);
    CLI::App* status = v.LineVerb("status", "Ask for the status line (" +
                                                op::command::StatusLine() + ") and decode it.");
    status->add_flag("--json", *statusJson,
                     "One JSON object: inputs, analogue readings, reply window.");
    v.Runs(status, [&v, statusJson] { return RunStatus(v.g, *statusJson); });
}

void AddWatchAndSend(VerbTable& v) {
    // count and seconds are 0 when their options are not given, and RunWatch cannot tell that from
    // a 0 typed by the user.
    struct Watch {
        bool json = false;
        int count = 0;
        double seconds = 0;
    };
    auto w = std::make_shared<Watch>();
    CLI::App* watch = v.LineVerb(
        "watch", "Print each !AIVDO/!AIVDM report decoded, stamped with the station's UTC as "
                 "the report gives it (a \\c: tag block, message 8's day and time, message "
                 "21's second), and every other sentence as it is.");
    watch->add_flag("--json", w->json, "One JSON object a line (gpsd's AIS field names).");
    watch->add_option("--count", w->count, "Stop after this many reports.");
    watch->add_option("--for", w->seconds, "Stop after this many seconds.");
    v.Runs(watch, [&v, w] { return RunWatch(v.g, w->json, w->count, w->seconds); });

    struct Send {
        std::vector<std::string> sentences;
        double wait = 1.0;
    };
    auto s = std::make_shared<Send>();
    CLI::App* send = v.LineVerb(
        "send", "Send sentences (the $ and the checksum are added when missing) and print "
                "what arrives within --wait seconds.");
    // A vector option takes several words, and no delimiter is set, so commas stay inside a
    // sentence: "send PKWO,2,0 PKWO,1,43,2,0" gives two elements, in that order.
    send->add_option("SENTENCE", s->sentences, "Sentences, such as PKWO,2,0.")->required();
    // 0 is accepted, for sending without a wait for replies.
    send->add_option("--wait", s->wait, "Seconds to print replies (default 1).")
        ->check(CLI::Range(0.0, 3600.0));
    v.Runs(send, [&v, s] { return RunSend(v.g, s->sentences, s->wait); });
}

// A verb that sends one command sentence, confirmed by a version query behind it.
void Command(VerbTable& v, CLI::App* verb, const std::string& what,
             std::function<std::string()> sentence) {
    // sentence() has to be called inside the lambda. Called at registration it would see the
    // defaults: "trace 3" would send level 0.
    v.Runs(verb, [&v, what, sentence] { return RunCommand(v.g, sentence(), what); });
}

void AddCommands(VerbTable& v) {
    for (const auto& [name, sentence, help] :
         {std::tuple{"save", op::command::Save(), "Save the configuration to the EEPROM"},
          std::tuple{"clear", op::command::Clear(), "Clear the whole EEPROM"}}) {
        // The tuples belong to a list that ends with the loop, while the run comes much later, so
        // the lambda holds its own copy. A named string also avoids capturing a structured
        // binding, which C++ before C++20 does not allow.
        const std::string text = sentence;
        Command(v, v.LineVerb(name, std::string(help) + ": " + text), name,
                [text] { return text; });
    }

    auto level = std::make_shared<int>(0);
    // The sample in the help comes from the same builder that makes the sentence sent, so the two
    // cannot drift apart.
    CLI::App* trace =
        v.LineVerb("trace", "Trace level: $PKWO,1,43,LEVEL,0 (" + op::command::Trace(2) +
                                " for 2); 1 beacon receiver, 2 EPFD, 3 events, 0 none.");
    trace->add_option("LEVEL", *level, "0..3")->required()->check(CLI::Range(0, 255));
    Command(v, trace, "trace", [level] { return op::command::Trace(*level); });

    // The second value is the channel, A unless given, so "log-mode send" transmits on A. With on
    // or off a channel is accepted but not used.
    auto log = std::make_shared<std::pair<std::string, std::string>>("", "A");
    CLI::App* logMode = v.LineVerb(
        "log-mode", "Log mode: on " + op::command::LogOn() + ", off " + op::command::LogOff() +
                        ", send [A|B] transmits the AtoN report once in log mode (" +
                        op::command::SendOnce('A') + " / " + op::command::SendOnce('B') + ").");
    logMode->add_option("MODE", log->first, "on, off or send")
        ->required()
        ->check(CLI::IsMember({"on", "off", "send"}));
    logMode->add_option("CHANNEL", log->second, "A or B (send only)")
        ->check(CLI::IsMember({"A", "B"}));
    // Does not use Command, because that takes a label fixed at registration, and this one
    // contains the mode, which is known only after parsing.
    v.Runs(logMode, [&v, log] {
        // IsMember has left only three words, so the last branch means send. second is "A" or "B"
        // there, never empty, so [0] is valid.
        const std::string sentence = log->first == "on"    ? op::command::LogOn()
                                     : log->first == "off" ? op::command::LogOff()
                                                           : op::command::SendOnce(log->second[0]);
        return RunCommand(v.g, sentence, "log-mode " + log->first);
    });

    auto code = std::make_shared<int>(4);
    CLI::App* testPattern =
        v.LineVerb("test-pattern", "Send transmitter test pattern CODE 4..14: $PKWO,4,CODE,0,0 (" +
                                       op::command::TestPattern(4) + " for 4).");
    // CODE is required, so the initial 4 is never sent unasked; a code such as 3 or 15 is refused
    // while parsing, before the line is used.
    testPattern->add_option("CODE", *code, "4..14")->required()->check(CLI::Range(4, 14));
    Command(v, testPattern, "test-pattern", [code] { return op::command::TestPattern(*code); });

    auto which = std::make_shared<std::string>();
    CLI::App* channel = v.LineVerb("channel", "Select the transmitter's channel: A " +
                                                  op::command::SelectChannel('A') + ", B " +
                                                  op::command::SelectChannel('B') + ".");
    // Both checks matter to the lambda below: which starts empty, and its [0] is a channel letter
    // only because the word is required and must be A or B.
    channel->add_option("CHANNEL", *which, "A or B")->required()->check(CLI::IsMember({"A", "B"}));
    Command(v, channel, "channel", [which] { return op::command::SelectChannel((*which)[0]); });

    auto state = std::make_shared<std::string>();
    CLI::App* carrier =
        v.LineVerb("carrier", "Transmitter carrier test: on " + op::command::Carrier(true) +
                                  ", off " + op::command::Carrier(false) + ".");
    carrier->add_option("STATE", *state, "on or off")
        ->required()
        ->check(CLI::IsMember({"on", "off"}));
    // Whatever is not "on" would mean off here. IsMember compares case exactly, so "ON" is refused
    // while parsing instead of switching the carrier off.
    Command(v, carrier, "carrier", [state] { return op::command::Carrier(*state == "on"); });
}

} // namespace

// Kept apart from the commands so that main can place the queries first in the help.
void AddQueryVerbs(VerbTable& verbs) {
    AddQueries(verbs);
    AddWatchAndSend(verbs);
}

void AddCommandVerbs(VerbTable& verbs) {
    AddCommands(verbs);
}

} // namespace skerry::ctl
