// The protocol-log hook: every block sent or received on the connection it intercepts reaches
// its handlers, with the local date and time as the text. Secrets never reach the log.
#pragma once

#include <functional>
#include <string>

#include "platform/net/IdIntercept.h"

namespace vekftp {

using TIdLogDataEvent = std::function<void(TIdComponent* ASender, const std::string& AText, const std::string& AData)>;
using TIdLogStatusEvent = std::function<void(TIdComponent* ASender, const std::string& AText)>;

class TIdLogBase : public TIdConnectionIntercept {
public:
    bool Active = false;
    bool LogTime = true; // the text argument is the local date and time
    bool ReplaceCRLF = true; // line breaks in logged blocks become "<EOL>"

    void Connect() override;
    void Disconnect() override;
    void Receive(const std::string& data) override;
    void Send(const std::string& data) override;

    // A status text of the user of the connection, delivered as the connection's own are.
    void ReportStatus(const std::string& text)
    {
        if (Active)
            LogStatus(text);
    }

    // The logged copy of a sent block: a PASS or ACCT line reads "PASS ****" / "ACCT ****".
    static std::string MaskSecrets(const std::string& data);
    // The local date and time as the log shows it.
    static std::string DateTimeText();

protected:
    virtual void LogStatus(const std::string& text) = 0;
    virtual void LogReceivedData(const std::string& text, const std::string& data) = 0;
    virtual void LogSentData(const std::string& text, const std::string& data) = 0;

private:
    std::string Prepare(const std::string& data) const;
};

class TIdLogEvent : public TIdLogBase {
public:
    TIdLogDataEvent OnReceived;
    TIdLogDataEvent OnSent;
    TIdLogStatusEvent OnStatus;

protected:
    void LogStatus(const std::string& text) override;
    void LogReceivedData(const std::string& text, const std::string& data) override;
    void LogSentData(const std::string& text, const std::string& data) override;
};

} // namespace vekftp
