#pragma once

#include <memory>

#include <QFuture>
#include <QString>

namespace velunor {

struct DialRequest {
    QString entry; // the phone-book entry to dial
    QString userName;
    QString password; // handed to the dialling interface only; never on a command line or in a log
    QString phoneBook; // the phone-book file that holds the entry
};

struct DialResult {
    bool connected = false;
    // On failure: the dialler's own words, in which a RAS error number can be found.
    QString text;
};

// Dials a RAS entry. On Windows this is the RAS dialling interface; elsewhere the
// simulated workstation's dialler. The password never reaches a process command line.
class RasDialer {
public:
    virtual ~RasDialer() = default;
    // The future finishes when the dial has ended, on any thread; continue with .then(context, ...).
    virtual QFuture<DialResult> dial(const DialRequest &request) = 0;
};

namespace Platform {

RasDialer &rasDialer();
void setRasDialer(std::shared_ptr<RasDialer> dialer); // nullptr: back to the default

} // namespace Platform

} // namespace velunor
