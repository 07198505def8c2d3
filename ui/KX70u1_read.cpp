// One read of the sensor unit: "/temper.xml" fetched into the scratch file, progress in
// InfoLabel and the message panel, then the file loaded into the document panel and scanned.
#include <QLineEdit>
#include <exception>
#include <string>

#include "core/VisibleControls.h"
#include "fetch/HttpCli.h"
#include "fetch/LockedFileStream.h"
#include "platform/Errors.h"
#include "ui/Controls.h"
#include "ui/DisplayText.h"
#include "ui/KX70u1.h"
#include "ui/TextPanel.h"

namespace kx70 {
namespace {

constexpr const char* kScratchFile = "./temper.xml";

// Makes the stream the client's receive stream, and takes it back however the read ends.
class StreamAttachment {
public:
    StreamAttachment(THttpCli& client, ReceiveStream& stream) : client_(client) { client_.RcvdStream = &stream; }
    ~StreamAttachment() { Detach(); }
    StreamAttachment(const StreamAttachment&) = delete;
    StreamAttachment& operator=(const StreamAttachment&) = delete;

    void Detach() noexcept { client_.RcvdStream = nullptr; }

private:
    THttpCli& client_;
};

std::string ProxyLine(const THttpCli& client) {
    if (client.Proxy.empty()) return "Not using proxy";
    return "Using proxy '" + client.Proxy + ":" + client.ProxyPort + "'";
}

std::string StatusText(const THttpCli& client) { return std::to_string(client.StatusCode()); }

// The unit's reason phrase as one line: a break or other control character in it must not
// start a line of its own in the panel.
std::string ReasonText(const THttpCli& client) { return VisibleControls(client.ReasonPhrase()); }

}  // namespace

bool TKX70f1::ReadTemperOnce() {
    // One read at a time: the client, the scratch file and the panels serve every read,
    // and the waiting read still has its clean-up to do.
    if (HttpCli2->Busy()) return false;

    DisplayMemo->Clear();
    DocumentMemo->Clear();
    HttpCli2->URL = "http://" + FieldText(IPAddress) + "/temper.xml";
    HttpCli2->Proxy.clear();
    HttpCli2->ProxyPort = "80";
    LockedFileStream scratch(kScratchFile);
    StreamAttachment attachment(*HttpCli2, scratch);
    InfoLabel->SetCaption("Loading");
    AddDisplayLine(ProxyLine(*HttpCli2));

    std::exception_ptr passing;
    try {
        try {
            HttpCli2->Get();
            InfoLabel->SetCaption("Received " + std::to_string(scratch.Size()) + " bytes");
        } catch (const EHttpException&) {
            // An HTTP failure is settled here; the read goes on.
            InfoLabel->SetCaption("Failed : " + StatusText(*HttpCli2) + " " + ReasonText(*HttpCli2));
            AddDisplayLine("POST Failed !");
            AddDisplayLine("StatusCode   = " + StatusText(*HttpCli2));
            AddDisplayLine("ReasonPhrase = " + ReasonText(*HttpCli2));
        }
    } catch (...) {
        passing = std::current_exception();
    }

    // Clean-up, whatever happened above. An error here ends it and passes out in place
    // of the one passing through.
    attachment.Detach();
    scratch.Close();
    AddDisplayLine("StatusCode = " + StatusText(*HttpCli2) + " (" + ReasonText(*HttpCli2) + ")");
    DocumentMemo->LoadFromFile(kScratchFile);
    SetMemosVisible(!FMemosHidden);
    ParseTemperDoc();

    if (passing) std::rethrow_exception(passing);
    return true;
}

void TKX70f1::buReadTturesClick() { ReadTemperOnce(); }

void TKX70f1::HttpCli2Command(const std::string& line) { AddDisplayLine("cmd> " + line); }

// A flood of header lines must cost little per line: the dot is added in place, and the
// label is laid out again once per pass of the event loop.
void TKX70f1::HttpCli2HeaderData() { InfoLabel->AppendToCaption("."); }

void TKX70f1::HttpCli2DocData() { InfoLabel->SetCaption(std::to_string(HttpCli2->RcvdCount())); }

void TKX70f1::HttpCli2RequestDone() {}

}  // namespace kx70
