// The sign-in reply grammar and the small text rules around it, on any text.

#include "AccountRequests.h"
#include "FuzzInput.h"

using namespace tamvik::shell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const ServerReply r = GetResponServer(text);
        (void)r.accepted();
        (void)r.successful();
        (void)GetFormatJam(r.SrvTerakhirLogin);
        (void)certificateText(r.SrvLink, r.SrvToken);
    } catch (const ReplyError &) {
    }
    (void)GetFormatJam(text);
    (void)isResetTokenWellFormed(text);
    (void)MakeJSON(text, text.left(8), text.mid(8, 8), QString(), text.right(4));
    return 0;
}
