/*
 * Drives ApiClient against a local dev server process whose answers are scripted per endpoint
 * through control messages. Each test resets the server, posts one request through send(), and
 * checks the classified ApiReply, the user message, and what the server logged. Hostile peers
 * stand in for endless bodies and cross-origin redirects. Tests that repoint VELUNOR_API_URL
 * restore it before their first check, so a failing check cannot leave later tests aimed at the
 * wrong server.
 */
#include <memory>
#include <optional>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "core/api_client.h"
#include "devserver_process.h"
#include "hostile_input.h"
#include "hostile_peer.h"

using namespace velunor;

class TestApiClient : public QObject {
    Q_OBJECT

private:
    test::DevServerProcess m_server;
    QTemporaryDir m_dir;
    // The settings file sits inside the temporary directory, so the session and hardware ID set in
    // initTestCase are the only stored values the tests start from.
    SharedPreferencesManager m_prefs{std::make_shared<SettingsStore>(m_dir.filePath(QStringLiteral("settings.json")))};

    // Posts with a fresh ApiClient and waits up to 15 s, running the event loop, for the callback
    // to fill result. It returns nullopt if no answer comes in time. The local context object
    // bounds the callback's lifetime to this call.
    std::optional<ApiReply> send(const QString &endpoint, const QString &action, const ApiClient::Fields &fields = {})
    {
        std::optional<ApiReply> result;
        QObject context;
        ApiClient(m_prefs).post(endpoint, action, fields, &context,
                                [&result](const ApiReply &reply) { result = reply; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 15000))
            return std::nullopt;
        return result;
    }
    // The request log holds one JSON object per line, and the newest request is the last non-empty
    // line. An empty log gives an empty object.
    QJsonObject lastRequest()
    {
        const QStringList lines = m_server.requestLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(lines.last().toUtf8()).object();
    }

private slots:
    // The session holds '&' and '+', and the hardware ID holds a space, '=' and a non-ASCII digit.
    // Every request therefore exercises form encoding of these characters.
    void initTestCase()
    {
        QVERIFY(m_server.start());
        qputenv("VELUNOR_API_URL", m_server.apiUrl().toUtf8());
        m_prefs.setSession(QStringLiteral("s&1+2"));
        m_prefs.setHardwareID(QStringLiteral("HW-۱ =x"));
    }
    // Clears endpoint overrides such as status, stall or delay that an earlier test set on the
    // server.
    void init() { QVERIFY(m_server.control(QStringLiteral(R"({"reset":true})"))); }
    // Undoes the 300 ms timeout that stalledAnswerTimesOut sets, so it cannot affect later tests.
    void cleanup() { ApiClient::setTimeoutForTesting(0); }

    void sendsTheConventionFieldsEncoded()
    {
        const auto reply = send(QStringLiteral("/announcements"), QStringLiteral("get_unread_count"),
                                {{QStringLiteral("search"), QStringLiteral("a+b & c=د")}});
        QVERIFY(reply);
        QVERIFY(reply->ok());
        const QJsonObject request = lastRequest();
        QCOMPARE(request.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(request.value(QStringLiteral("path")).toString(), QStringLiteral("/api/announcements"));
        const QUrlQuery form(request.value(QStringLiteral("body")).toString());
        // Four fields: action and search from the call, plus session and hardware_id from the
        // preferences.
        QCOMPARE(form.queryItems(QUrl::FullyDecoded).size(), 4);
        QCOMPARE(form.queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded), QStringLiteral("get_unread_count"));
        // '+' must arrive as itself, not as a space.
        QCOMPARE(
            QUrl::fromPercentEncoding(ApiClient::formBody({{QStringLiteral("k"), QStringLiteral("s&1+2")}}).mid(2)),
            QStringLiteral("s&1+2"));
        // Worked example: '&' becomes %26, '+' becomes %2B, a space becomes %20, '=' becomes %3D,
        // and the Arabic letter becomes its two UTF-8 bytes %D8%AF. Encoding '+' is what keeps it
        // from being read back as a space.
        QCOMPARE(ApiClient::formBody({{QStringLiteral("session"), QStringLiteral("s&1+2")},
                                      {QStringLiteral("search"), QStringLiteral("a+b & c=د")}}),
                 QByteArray("session=s%261%2B2&search=a%2Bb%20%26%20c%3D%D8%AF"));
        QVERIFY(request.value(QStringLiteral("body")).toString().contains(QStringLiteral("session=s%261%2B2")));
        QVERIFY(
            request.value(QStringLiteral("body")).toString().contains(QStringLiteral("hardware_id=HW-%DB%B1%20%3Dx")));
    }

    void classifiesAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // Kinds travel through the data table as int, since the columns are declared as int.
        const int success = int(ApiReply::Kind::Success), refused = int(ApiReply::Kind::Refused),
                  http = int(ApiReply::Kind::HttpError), failed = int(ApiReply::Kind::Failed);
        const QString connection = QStringLiteral("خطا در ارتباط با سرور");
        const QString fallback = QStringLiteral("خطا در دریافت اطلاعات");
        QTest::newRow("success") << 200 << R"({"success":true})" << success << QString();
        QTest::newRow("refused with message") << 200 << R"({"success":false,"message":"نشست نامعتبر است"})" << refused
                                              << QStringLiteral("نشست نامعتبر است");
        QTest::newRow("refused without message") << 200 << R"({"success":false})" << refused << fallback;
        QTest::newRow("refused, null message") << 200 << R"({"success":false,"message":null})" << refused << fallback;
        // Only the JSON boolean true counts as success; the string "true" is a refusal with the
        // fallback message.
        QTest::newRow("success as text is not success") << 200 << R"({"success":"true"})" << refused << fallback;
        // Any non-200 status is an HTTP error with the connection message, even when the body
        // carries its own message.
        QTest::newRow("500 with message") << 500 << R"({"success":false,"message":"x"})" << http << connection;
        QTest::newRow("404 not json") << 404 << "not found" << http << connection;
        QTest::newRow("200 not json") << 200 << "<html>" << failed << connection;
        QTest::newRow("200 json array") << 200 << "[1]" << failed << connection;
        // Wraps test::nestedArrays(depth - 1) in an object as the value of x. The rows below place
        // the accepted depth at 64 and reject 65 and beyond.
        const auto nested = [](int depth) {
            return QString::fromLatin1(R"({"success":true,"x":)" + test::nestedArrays(depth - 1) + "}");
        };
        QTest::newRow("200 nested 63 deep") << 200 << nested(63) << success << QString();
        QTest::newRow("200 nested 64 deep") << 200 << nested(64) << success << QString();
        QTest::newRow("200 nested 65 deep") << 200 << nested(65) << failed << connection;
        QTest::newRow("200 nested 50000 deep") << 200 << nested(50000) << failed << connection;
    }
    void classifiesAnswers()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QJsonObject control{{QStringLiteral("endpoint"), QStringLiteral("/announcements")},
                            {QStringLiteral("status"), status},
                            {QStringLiteral("body"), body}};
        // Tells the server to answer /announcements with this status and body for the next
        // request.
        QVERIFY(m_server.control(QString::fromUtf8(QJsonDocument(control).toJson(QJsonDocument::Compact))));
        const auto reply = send(QStringLiteral("/announcements"), QStringLiteral("get_list"));
        QVERIFY(reply);
        QCOMPARE(int(reply->kind), kind);
        QCOMPARE(reply->httpStatus, status);
        // The argument is the fallback text, which appears only for a refusal without a usable
        // message. HTTP errors and failures give the connection text instead.
        QCOMPARE(reply->userMessage(QStringLiteral("خطا در دریافت اطلاعات")), message);
    }

    void stalledAnswerTimesOut()
    {
        // A 300 ms timeout makes the stalled answer fail well inside send()'s 15 s wait.
        ApiClient::setTimeoutForTesting(300);
        QVERIFY(m_server.control(QStringLiteral(R"({"endpoint":"/announcements","stall":true})")));
        const auto reply = send(QStringLiteral("/announcements"), QStringLiteral("get_list"));
        QVERIFY(reply);
        QCOMPARE(reply->kind, ApiReply::Kind::Failed);
        QCOMPARE(reply->userMessage(QString()), QStringLiteral("خطا در ارتباط با سرور"));
    }

    void noServerIsAFailure()
    {
        // Nothing listens on port 1, so the connection fails at once. The URL is restored before
        // any check, because a failing QVERIFY returns early.
        qputenv("VELUNOR_API_URL", "http://127.0.0.1:1/api");
        const auto reply = send(QStringLiteral("/announcements"), QStringLiteral("get_list"));
        qputenv("VELUNOR_API_URL", m_server.apiUrl().toUtf8());
        QVERIFY(reply);
        QCOMPARE(reply->kind, ApiReply::Kind::Failed);
        QVERIFY(!reply->errorText.isEmpty());
    }

    void damagedSettingFailsTheRequest()
    {
        // Stores a number where the session text is expected. The request must fail before it
        // reaches the server, which the missing get_list entry in the log confirms.
        m_prefs.store().setValue(QStringLiteral("session"), 5);
        const auto reply = send(QStringLiteral("/announcements"), QStringLiteral("get_list"));
        // Restored before the checks so that an early return cannot leave the damaged value for
        // later tests.
        m_prefs.setSession(QStringLiteral("s&1+2"));
        QVERIFY(reply);
        QCOMPARE(reply->kind, ApiReply::Kind::Failed);
        QVERIFY(!m_server.requestLog().contains(QStringLiteral("get_list")));
    }

    void endlessBodyIsCutAtTheCap()
    {
        test::HostilePeer peer(test::HostilePeer::Mode::EndlessBody);
        QVERIFY(peer.start());
        qputenv("VELUNOR_API_URL", (peer.url().toString() + QStringLiteral("/api")).toUtf8());
        const auto reply = send(QStringLiteral("/announcements"), QStringLiteral("get_list"));
        qputenv("VELUNOR_API_URL", m_server.apiUrl().toUtf8());
        QVERIFY(reply);
        QCOMPARE(reply->kind, ApiReply::Kind::Failed);
        QVERIFY(reply->json.isEmpty());
        QCOMPARE(reply->userMessage(QString()), QStringLiteral("خطا در ارتباط با سرور"));
        // The client hung up soon after the cap, long before the peer's own limit.
        QVERIFY(QTest::qWaitFor([&] { return peer.clientClosed(); }, 5000));
        // The bound is four times ServerReply::MaxBytes, so the client must stop reading near the
        // cap rather than after the peer's whole stream.
        QVERIFY2(peer.bytesSent() < 4 * ServerReply::MaxBytes, qPrintable(QString::number(peer.bytesSent())));
    }

    void redirectToAnotherOriginIsRefused()
    {
        test::HostilePeer elsewhere(test::HostilePeer::Mode::EndlessBody);
        QVERIFY(elsewhere.start());
        test::HostilePeer redirector(test::HostilePeer::Mode::Redirect);
        QVERIFY(redirector.start());
        // Another port on the same host is another origin already.
        redirector.setRedirectTarget(QUrl(elsewhere.url().toString() + QStringLiteral("/steal")));
        qputenv("VELUNOR_API_URL", (redirector.url().toString() + QStringLiteral("/api")).toUtf8());
        const auto reply = send(QStringLiteral("/announcements"), QStringLiteral("get_list"));
        qputenv("VELUNOR_API_URL", m_server.apiUrl().toUtf8());
        QVERIFY(reply);
        QVERIFY(!reply->ok());
        QCOMPARE(reply->userMessage(QString()), QStringLiteral("خطا در ارتباط با سرور"));
        // Exactly one connection reached the redirector; after 100 ms, none has reached the
        // redirect target.
        QCOMPARE(redirector.connections(), 1);
        QTest::qWait(100);
        QCOMPARE(elsewhere.connections(), 0);
    }

    // The server delays its answer by 200 ms and the context is deleted before that. Waiting 600
    // ms gives the reply time to arrive and shows that the callback is dropped.
    void goneContextGetsNoCallback()
    {
        QVERIFY(m_server.control(QStringLiteral(R"({"endpoint":"/announcements","delay_ms":200})")));
        bool called = false;
        auto *context = new QObject;
        ApiClient(m_prefs).post(QStringLiteral("/announcements"), QStringLiteral("get_list"), {}, context,
                                [&called](const ApiReply &) { called = true; });
        delete context;
        QTest::qWait(600);
        QVERIFY(!called);
    }

    void readsItemFieldsAsText_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("string") << QJsonValue(QStringLiteral("اطلاعیه")) << QStringLiteral("اطلاعیه");
        QTest::newRow("whole number") << QJsonValue(42) << QStringLiteral("42");
        // 2^53 − 1, the largest integer a double holds exactly, must print as plain digits with no
        // exponent.
        QTest::newRow("large id") << QJsonValue(9007199254740991.0) << QStringLiteral("9007199254740991");
        QTest::newRow("fraction") << QJsonValue(1.5) << QStringLiteral("1.5");
        // Booleans, null and objects read as empty text rather than their JSON spelling.
        QTest::newRow("true") << QJsonValue(true) << QString();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QString();
        QTest::newRow("object") << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}}) << QString();
    }
    void readsItemFieldsAsText()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QCOMPARE(ServerReply::text(QJsonObject{{QStringLiteral("title"), value}}, QStringLiteral("title")), text);
        // A missing key reads as empty text as well.
        QCOMPARE(ServerReply::text(QJsonObject{}, QStringLiteral("title")), QString());
    }
};

QTEST_GUILESS_MAIN(TestApiClient)
#include "test_api_client.moc"
