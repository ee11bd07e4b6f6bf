/*
 * Reads the servers' small XML replies into plain structs. Bodies come percent-encoded:
 * readReplyDocument decodes and parses them, and its caller hands the root element to
 * readServerConfig, readDocReply, readNewsReply, readFirmwareReply or readSoftwareReply.
 * readTestFirmwareReply and readLoginReply take the raw bytes and do both steps themselves. An
 * absent element is a null QDomElement whose text is empty, so a missing field ends up as an empty
 * string or 0 rather than as an error.
 */
#include "online/serverreplies.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

namespace {

QString childText(const QDomElement& parent, const char* name)
{
    // A missing child gives an empty string; the callers' toInt then gives 0.
    return parent.firstChildElement(QLatin1String(name)).text().trimmed();
}

// The firmware reply's "latest" may be the document element itself or its child.
QDomElement latestElement(const QDomElement& root)
{
    if (root.tagName() == QLatin1String("latest"))
        return root;
    return root.firstChildElement(QStringLiteral("latest"));
}

} // namespace

ReplyForm readReplyDocument(const QByteArray& raw, QDomDocument& doc)
{
    // Decoding comes before the emptiness test, so a body that decodes to nothing is Empty rather
    // than Unparsed.
    const QByteArray body = QByteArray::fromPercentEncoding(raw);
    if (body.isEmpty())
        return ReplyForm::Empty;
    if (!doc.setContent(body) || doc.documentElement().isNull())
        return ReplyForm::Unparsed;
    return ReplyForm::Document;
}

bool readServerConfig(const QDomElement& root, const QString& language, ServerAddresses& out)
{
    // Reads <element><Url>…</Url></element>; a missing level at either depth gives an empty
    // address.
    auto url = [&root](const char* element) {
        return root.firstChildElement(QLatin1String(element)).firstChildElement(QStringLiteral("Url")).text().trimmed();
    };
    // Only the login address is required; every other address may be empty.
    const QString login = url("Login");
    if (login.isEmpty())
        return false;
    // "/" + language alone would be no address at all.
    auto perLanguage = [&language](const QString& address) {
        // Address "reg" with language "en" becomes "reg/en".
        return address.isEmpty() ? address : address + QLatin1Char('/') + language;
    };
    ServerAddresses a;
    a.login = login;
    a.registration = perLanguage(url("Register"));
    a.forgotPassword = perLanguage(url("ForgotPassword"));
    a.software = url("SoftInfo");
    a.firmware = url("Firmware");
    a.firmwareDownload = url("WareDownload");
    a.doc = url("Doc");
    a.news = url("NewsLetter");
    a.queryInfo = url("QueryInfo");

    // The first page of each kind is the default; a later one in the user's
    // language replaces it, and the last such one wins.
    const QDomElement wiki = root.firstChildElement(QStringLiteral("WIKI_VEX"));
    const struct {
        const char* element;
        QString* address;
    } pages[] = {{"page_main", &a.helpMain}, {"page_tools", &a.helpTools}, {"page_info", &a.helpInfo}};
    // For each page kind, the first element's text is the default whatever its own language
    // attribute says. With page_main elements A, B (language "de") and C (language "de"), language
    // "de" gives C and any other language gives A.
    for (const auto& page : pages) {
        const QString tag = QLatin1String(page.element);
        const QDomElement first = wiki.firstChildElement(tag);
        QString address = first.text().trimmed();
        for (QDomElement e = first.nextSiblingElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
            if (e.attribute(QStringLiteral("language")) == language)
                address = e.text().trimmed();
        *page.address = address;
    }
    // `out` is assigned only here, after the login check has passed.
    out = a;
    return true;
}

DocAnnouncement readDocReply(const QDomElement& root)
{
    DocAnnouncement doc;
    // A non-numeric "code" gives version 0, the same as nothing newer.
    doc.version = childText(root, "code").toInt();
    doc.url = childText(root, "url");
    return doc;
}

NewsAnnouncement readNewsReply(const QDomElement& root)
{
    return {childText(root, "id"), childText(root, "code").toInt()};
}

FirmwareOffer readFirmwareReply(const QDomElement& root)
{
    // Accepts both shapes of the reply: "latest" as the root or as its child.
    const QDomElement latest = latestElement(root);
    const QDomElement f0 = latest.firstChildElement(QStringLiteral("files")).firstChildElement(QStringLiteral("f0"));
    FirmwareOffer offer;
    offer.fileUrl = f0.text().trimmed();
    // Without a file address, every other field keeps its default.
    if (offer.fileUrl.isEmpty())
        return offer;
    offer.version = childText(latest, "ver");
    offer.id = childText(latest, "id");
    bool ok = false;
    const qint64 size = f0.attribute(QStringLiteral("size")).trimmed().toLongLong(&ok);
    // "1024" gives 1024. "-5", "0" or "abc" give 0.
    offer.size = ok && size > 0 ? size : 0;
    offer.checksum = f0.attribute(QStringLiteral("checksum")).trimmed();
    return offer;
}

TestFirmwareAnswer readTestFirmwareReply(const QByteArray& raw)
{
    TestFirmwareAnswer answer;
    QDomDocument doc;
    switch (readReplyDocument(raw, doc)) {
    case ReplyForm::Empty: return answer;
    case ReplyForm::Unparsed: answer.kind = TestFirmwareAnswer::Unparsed; return answer;
    case ReplyForm::Document: break;
    }
    const QDomElement root = doc.documentElement();
    // "code" is trimmed and compared as text: " 0 " is accepted, but "00" is refused.
    if (childText(root, "code") != QLatin1String("0")) {
        answer.kind = TestFirmwareAnswer::Refused;
        return answer;
    }
    answer.kind = TestFirmwareAnswer::Accepted;
    // Unlike readFirmwareReply, only a child "latest" counts here, and the texts are not trimmed.
    const QDomElement latest = root.firstChildElement(QStringLiteral("latest"));
    const QDomElement f0 = latest.firstChildElement(QStringLiteral("files")).firstChildElement(QStringLiteral("f0"));
    FirmwareOffer& offer = answer.offer;
    offer.fileUrl = f0.text();
    if (offer.fileUrl.isEmpty())
        return answer;
    offer.version = latest.firstChildElement(QStringLiteral("ver")).text();
    offer.id = latest.firstChildElement(QStringLiteral("id")).text();
    // Not a number or not positive is no size; the updater then offers nothing.
    offer.size = std::max<qint64>(0, f0.attribute(QStringLiteral("size")).toLongLong());
    offer.checksum = f0.attribute(QStringLiteral("checksum"));
    return answer;
}

QString infoPageAddress(const QString& queryInfoUrl, const QString& id, int type, const QString& language)
{
    // ("q", "7", 1, "en") gives "q?id=7&type=1&language=en". The parts are joined exactly as
    // given.
    return queryInfoUrl + QStringLiteral("?id=") + id + QStringLiteral("&type=") + QString::number(type) +
           QStringLiteral("&language=") + language;
}

SoftwareOffer readSoftwareReply(const QDomElement& root)
{
    SoftwareOffer offer;
    const QDomElement latest = root.firstChildElement(QStringLiteral("latest"));
    offer.latestFirmware = childText(latest, "firmware");
    offer.latestSoftware = childText(latest, "software");
    // Only "1" offers an update; any other code leaves just the two latest versions filled in.
    offer.offered = childText(root, "code") == QLatin1String("1");
    if (!offer.offered)
        return offer;
    offer.info.note = childText(root, "note");
    offer.info.url = childText(root, "url");
    offer.info.version = childText(root, "ver");
    offer.status = childText(root, "status");
    // mustUpdate holds only for status "1"; a missing status gives false.
    offer.info.mustUpdate = offer.status == QLatin1String("1");
    return offer;
}

LoginAnswer readLoginReply(const QByteArray& raw)
{
    LoginAnswer answer;
    const QByteArray body = QByteArray::fromPercentEncoding(raw);
    if (body.isEmpty())
        return answer;
    QDomDocument document;
    // An empty body was already returned as NoAnswer above, so reaching this branch means the body
    // has content that does not parse.
    if (!document.setContent(body)) {
        answer.kind = LoginAnswer::Unparsed;
        return answer;
    }
    const QDomElement root = document.documentElement();
    // Code "ab12" gives Session with that identifier. Code "0" gives Refused, and an error_code of
    // "x" then gives errorCode 0.
    answer.code = root.firstChildElement(QStringLiteral("code")).text().trimmed();
    if (answer.code.isEmpty()) {
        answer.kind = LoginAnswer::NoCode;
    } else if (answer.code != QLatin1String("0")) {
        answer.kind = LoginAnswer::Session;
    } else {
        answer.kind = LoginAnswer::Refused;
        bool isNumber = false;
        const int errorCode =
            root.firstChildElement(QStringLiteral("error_code")).text().trimmed().toInt(&isNumber, 10);
        answer.errorCode = isNumber ? errorCode : 0;
    }
    return answer;
}
