// The web service reply as the client reads it, from the bytes received: decoding,
// status, message and records, then every field of every record through the
// client's typed getters.

#include "FuzzInput.h"
#include "ReplyParser.h"
#include "TWebserver.h"
#include "TextCipher.h"

#include <QCoreApplication>

using namespace tamvik;

namespace {
// One client for all runs, created in LLVMFuzzerInitialize once the application object exists.
TWebserver *g_client = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    // Static, so the application lives for the whole process, and it exists before the client is
    // made.
    static QCoreApplication app(*argc, *argv);
    g_client = new TWebserver();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    // The low bit of the first byte chooses whether the body is read as enciphered; the remaining
    // bytes are the body.
    const bool enciphered = data[0] & 1;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const TReply reply = parseReply(body, enciphered);
    fuzz::check(reply.text.encoded.size() <= body.size(), "encoded part longer than the body");
    fuzz::check(!reply.text.encoded.contains('|'), "encoded part holds a bar");
    if (enciphered)
        fuzz::check(reply.text.decoded.size() == qsizetype(pairCount(size_t(reply.text.encoded.size()))),
                    "deciphered length");
    const TReplyContent &c = reply.content;
    fuzz::check(c.recordError.isEmpty() || c.records.isEmpty(), "records despite an error");
    (void)TWebserver::JSONText(c.json);

    // The records through the client, as a caller walks them.
    try {
        // The client may refuse the text only when the parser met a record error or read no
        // records; any other refusal fails the run.
        g_client->ParsingText(reply.text.decoded);
    } catch (const TWebserverError &) {
        fuzz::check(!c.recordError.isEmpty() || !c.recordsRead, "client refused what the parser read");
        return 0;
    }
    int walked = 0;
    // At most 64 records are walked; the cursor may stand one past the last record, never further.
    for (g_client->First(); !g_client->EoF() && walked < 64; g_client->Next(), ++walked) {
        if (g_client->position() >= c.records.size() + 1)
            fuzz::fail("cursor beyond the records");
        // Past the end the record is an undefined value, and anything that is not an object is
        // skipped.
        const QJsonValue record = c.records.size() > g_client->position() ? c.records.at(g_client->position())
                                                                           : QJsonValue();
        if (!record.isObject())
            continue;
        const QStringList fields = record.toObject().keys();
        // The first 16 fields of each record go through every typed getter; a getter refusing a
        // field is expected and ignored.
        for (const QString &f : fields.mid(0, 16)) {
            try {
                (void)g_client->GetString(f);
                (void)g_client->GetInteger(f);
                (void)g_client->GetFloat(f);
                (void)g_client->GetDecimal(f, 2);
                (void)g_client->GetDate(f);
                (void)g_client->GetDateTime(f);
            } catch (const TWebserverError &) {
            }
        }
    }
    (void)TWebserver::JSONString(c.json, QStringLiteral("a/b/c"));
    return 0;
}
