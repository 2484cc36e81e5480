// The PDF lesson window: a toolbar over the PDF view, a result list for text search, and
// the download of its document. The start-up instance is never shown; it carries the
// update download. It takes the document password of the last sign-in reply when created.
#pragma once

#include "HttpDownload.h"

#include <QByteArray>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeWidget;
class TPDFiumFrame;

namespace tamvik {

namespace ui {
class TClickLabel;
}

class TFViewPDF : public QWidget {
    Q_OBJECT
public:
    explicit TFViewPDF(const QString& documentPassword, QWidget* parent = nullptr);
    ~TFViewPDF() override;
    QString documentPassword() const { return FPassword; }

    // Address of the lesson PDF, set by the lesson opener.
    QString EditURL;
    // Enabled by the lesson opener: the download of EditURL starts 2100 ms later.
    QTimer* TmrDwd = nullptr;
    // The install question, 1529 ms after a verified update download.
    QTimer* Tmr = nullptr;
    // Watches the main window's close flag.
    QTimer* TmrClose = nullptr;

    // Toolbar.
    QFrame* pnButtons = nullptr;
    QToolButton* Image1 = nullptr;
    ui::TClickLabel* Label1 = nullptr;
    QToolButton* IST = nullptr;
    QFrame* SST = nullptr;
    QToolButton* IHT = nullptr;
    QFrame* SHT = nullptr;
    QToolButton* BtnFHeight = nullptr;
    QToolButton* BtnFWidth = nullptr;
    QToolButton* BtnZoomM = nullptr;
    QLabel* LZoom = nullptr;
    QToolButton* BtnZoomP = nullptr;
    QToolButton* BtnFirst = nullptr;
    QToolButton* BtnPrev = nullptr;
    QLabel* lbPages = nullptr;
    QToolButton* BtnNext = nullptr;
    QToolButton* BtnLast = nullptr;
    QLineEdit* edSearch = nullptr;
    // A hit was just shown from the result list.
    bool CBClikList = false;

    // View area.
    QWidget* PViewVideo = nullptr;
    QProgressBar* ProgressBarDownload = nullptr;
    TPDFiumFrame* PDFium = nullptr;
    QLabel* LDownloadMessage = nullptr;
    QMenu* PMPDF = nullptr;
    QAction* copy1 = nullptr;

    // Shortcut panel.
    QFrame* PInfo = nullptr;
    QPlainTextEdit* Mog21 = nullptr;
    QPushButton* Button2 = nullptr;

    // Result panel.
    QFrame* PListSearch = nullptr;
    QPushButton* BtnDataSearch = nullptr;
    QPushButton* Button4 = nullptr;
    QTreeWidget* LVSearchData = nullptr;

    // Download state.
    QString EditFileName = QStringLiteral("update.log");
    QStringList Memo1 = {QStringLiteral("Memo1")};
    QString LabelGlobalSpeed;
    QStringList MBuat;
    QString LFileName;
    QString stdwd;
    QByteArray TamStream;

    // Handlers and named procedures.
    void OnPDFiumPaint();
    void BtnZoomMClick();
    void BtnZoomPClick();
    void BtnFHeightClick();
    void BtnFWidthClick();
    void BtnFirstClick();
    void BtnPrevClick();
    void BtnNextClick();
    void BtnLastClick();
    void ISTClick();
    void IHTClick();
    void copy1Click();
    void edSearchInvokeSearch();
    void BtnFindTextClick();
    void LVSearchDataClick();
    void FindNextHit();
    void TAturClick();
    void TmrCloseTimer();
    void TmrDwdTimer();
    void BStartDownloadClick();
    void SampleDownload();
    void Downloadupdate();
    void TmrTimer();
    void ReceiveDataEvent(qint64 bytesRead, qint64 bytesPerSecond);

    // Shows page (1-based, clamped to the document) with the first occurrence on it of the
    // first of texts that the page holds, selected as a hit of the view's own search is.
    // A document still on its way gets it as soon as it is shown, in place of the page
    // last seen.
    void ShowPageHit(int page, const QStringList& texts);

    bool downloading() const;
    // The one-line message shown in the view, empty when none.
    QString downloadMessage() const;
    // Whether the last update download passed its checks.
    bool updateVerified() const { return FUpdateVerified; }

signals:
    // A download (lesson or update) has been completed or has failed.
    void downloadEnded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar();
    void buildPanels();
    void layoutView();
    void setToolMarks(bool hand);
    void startDownload(const QString& address, bool update);
    void headDone(const download::HeadReply& head);
    void DoEndDownload(const download::DownloadResult& result);
    void finishLesson(const download::DownloadResult& result);
    void finishUpdate(const download::DownloadResult& result);
    void showLessonDocument();
    void overwriteTempFile();
    void showMessage(const QString& text);
    void setGaugeRange(qint64 size);
    void rememberView();
    QString memoryFile() const;
    void applyPageHit();

    QString FPassword;
    download::HttpDownload* FClient = nullptr;
    QString FDocumentAddress;  // the address of the document shown now
    qint64 FGaugeUnit = 1;     // bytes per gauge step (1, or 1024 for very large files)
    qint64 FHeadSize = -1;
    bool FUpdateVerified = false;
    QPointer<QWidget> FQuestion;
    int FHitPage = 0;  // a page to show once the document is there (1-based; 0: none)
    QStringList FHitTexts;
};

extern TFViewPDF* FViewPDF;

} // namespace tamvik
