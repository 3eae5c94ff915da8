// The chat as a script reaches it: the current instance's ChatService connects, subscribes and
// publishes through the network every instance shares, and checks read what it has heard.
#include <cmath>

#include "core/automation/AutomationDriver.h"
#include "core/network/ChatService.h"

namespace kx {

namespace {
using Result = AutomationDriver::Result;
using Words = AutomationDriver::Words;

constexpr const char* kUsage =
    "usage: chat connect USER | chat subscribe CHANNEL [HISTORY] | chat unsubscribe CHANNEL | "
    "chat publish CHANNEL \"TEXT\" | chat disconnect";
constexpr const char* kCheckUsage =
    "usage: chat line CHANNEL SENDER \"TEXT\" | chat user CHANNEL USER true|false | "
    "chat state Disconnected|Connecting|Connected";

// A call the service refuses is a script error (status 2), not a failed expectation. Success
// covers only the call itself; a script waits for the connection with `until chat state
// Connected`.
Result Done(const Status& s) { return s ? Result::Ok() : Result::Error(s.error); }

/// What a client holds of a channel it is not subscribed to, for a failed check.
Result NotThere(const ChatService& chat, const std::string& channel) {
    // A failure and not an error, so `until chat line ...` keeps waiting while the subscription is
    // still on its way.
    return Result::Fail("not subscribed to channel '" + ShortText(channel) + "' (the chat is " +
                        ChatStateName(chat.State()) + ")");
}

std::string Quote(const net::ChatLine& l) {
    return std::to_string(l.id) + " " + l.sender + ": \"" + ShortText(l.text) + "\"";
}

Result CheckLine(const ChatService& chat, const Words& a) {
    const ChatChannel* c = chat.FindChannel(a[0].text);
    if (!c) return NotThere(chat, a[0].text);
    // Sender and text must match in full, but the line may be anywhere among those the channel
    // holds, not just the last. The caller has made sure of three words.
    for (const net::ChatLine& l : c->lines)
        if (l.sender == a[1].text && l.text == a[2].text) return Result::Ok();
    return Result::Fail("no such line in " + ShortText(a[0].text) +
                        "; last: " + (c->lines.empty() ? "(none)" : Quote(c->lines.back())));
}

Result CheckUser(const ChatService& chat, const Words& a) {
    bool want = false;
    // Read before the channel is looked up, so a mistyped true or false is an error at once, even
    // without a subscription.
    if (!ParseBool(a[2].text, want)) return Result::Error(kCheckUsage);
    const ChatChannel* c = chat.FindChannel(a[0].text);
    if (!c) return NotThere(chat, a[0].text);
    const bool there = c->users.count(a[1].text) > 0;
    // One comparison serves both wishes. Asking for false still needs the subscription: without
    // one the check has failed above.
    if (there == want) return Result::Ok();
    std::string users;
    for (const std::string& u : c->users) users += (users.empty() ? "" : ", ") + u;
    return Result::Fail(ShortText(a[0].text) + " is heard by " + ShortText(users, 200));
}

Result CheckState(const ChatService& chat, const std::string& name) {
    // The null pointer is never read; its type alone picks the enum whose names are wanted.
    const auto& states = DescribeEnum(static_cast<ChatState*>(nullptr));
    // A misspelt state could never come true, so it ends an `until` straight away instead of using
    // up its time.
    if (states.ValueOf(name) == std::nullopt)
        return Result::Error("chat state: '" + ShortText(name) + "' is none of " +
                             "Disconnected, Connecting, Connected");
    if (name == ChatStateName(chat.State())) return Result::Ok();
    std::string found = ChatStateName(chat.State());
    if (!chat.LastDisconnectReason().empty()) found += " (" + chat.LastDisconnectReason() + ")";
    return Result::Fail("the chat is " + found);
}

}  // namespace

void RegisterChatCommands(AutomationDriver& d) {
    d.AddCommand("chat", [&d](const Words& a) {
        // Looked up on each call, since `game NAME` may have changed the current instance, and at
        // registration there is none yet.
        ChatService& chat = d.Cur().Get<ChatService>();
        const std::string verb = a.empty() ? "" : a[0].text;
        if (verb == "connect" && a.size() == 2) {
            ChatSettings s;
            s.userId = a[1].text;
            return Done(chat.Connect(s));
        }
        if (verb == "subscribe" && (a.size() == 2 || a.size() == 3)) {
            // -1 stands when the word is left out, the same as asking for all lines.
            double history = -1;
            // 50 passes; 2.5, -2 and 2e6 are refused. The limits also keep the conversion to int
            // below exact.
            if (a.size() == 3 && (!ParseNumber(a[2].text, history) ||
                                  history != std::floor(history) || history < -1 || history > 1e6))
                return Result::Error(
                    "chat subscribe: HISTORY is a whole number of lines, -1 for "
                    "all the channel keeps, found '" +
                    ShortText(a[2].text) + "'");
            return Done(chat.Subscribe({a[1].text}, int(history)));
        }
        if (verb == "unsubscribe" && a.size() == 2) return Done(chat.Unsubscribe({a[1].text}));
        if (verb == "publish" && a.size() == 3) return Done(chat.Publish(a[1].text, a[2].text));
        if (verb == "disconnect" && a.size() == 1) {
            chat.Disconnect();
            return Result::Ok();
        }
        return Result::Error(kUsage);
    });
    d.AddCheck("chat", [&d](const Words& a) {
        const ChatService& chat = d.Cur().Get<ChatService>();
        const std::string verb = a.empty() ? "" : a[0].text;
        // An empty list has no first word to skip, and begin() + 1 would step past its end. The
        // helpers index `rest` without checks of their own, relying on the sizes tested below.
        const Words rest(a.begin() + (a.empty() ? 0 : 1), a.end());
        if (verb == "line" && rest.size() == 3) return CheckLine(chat, rest);
        if (verb == "user" && rest.size() == 3) return CheckUser(chat, rest);
        if (verb == "state" && rest.size() == 1) return CheckState(chat, rest[0].text);
        return Result::Error(kCheckUsage);
    });
    d.AddPrinter("chat", [&d](const Words& a) {
        // `print` passes on exactly one word, so a[0] is there.
        const ChatChannel* c = d.Cur().Get<ChatService>().FindChannel(a[0].text);
        if (!c)
            return Result::Error("print chat: not subscribed to '" + ShortText(a[0].text) + "'");
        // Lines are written whole here, not cut short as in failure messages.
        for (const net::ChatLine& l : c->lines)
            d.Out() << l.id << " " << l.sender << ": " << l.text << "\n";
        return Result::Ok();
    });
}

}  // namespace kx
