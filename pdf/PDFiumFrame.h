#pragma once
// The scrolling PDF view: all pages stacked vertically at a zoom in percent, with
// text selection, the hand tool, search and the key and wheel tables.

#include "PDFLayout.h"
#include "PDFPage.h"
#include "PDFPrintOptions.h"
#include "PDFium.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class QLabel;

class TPDFiumFrame : public QAbstractScrollArea, public TPDFPageHost {
    Q_OBJECT
public:
    using TPDFPage = ::TPDFPage;
    using TZoomMode = pdfview::TZoomMode;
    // Makes the library object; replaceable so that a missing library can be simulated.
    using LibraryFactory = std::function<int(int version, IPDFiumPtr &pdf)>;

    explicit TPDFiumFrame(QWidget *owner = nullptr);
    ~TPDFiumFrame() override;

    static void SetLibraryFactory(LibraryFactory factory);

    // Documents.
    void CloseDocument();
    void LoadFromFile(const QString &fileName);
    void LoadFromMemory(const void *data, qint64 size);
    void LoadFromStream(QIODevice *stream);
    void SetPassword(const QString &password) { FSPassword = password; }
    int Error() const { return FError; }
    IPDFium *Library() const { return FPDF.get(); }

    // Zoom and navigation.
    float Zoom() const { return FZoom; }
    void SetZoom(float value);
    TZoomMode ZoomMode() const { return FZoomMode; }
    void SetZoomMode(TZoomMode value);
    float PageLevelZoom() const;
    float PageWidthZoom() const;
    void NextPage();
    void PrevPage();
    void GoPage(int index);
    int PageIndex() const { return FPageIndex; }
    int PageCount() const { return FPageCount; }
    int PageNumber() const { return FPageIndex + 1; }
    void SetPageNumber(int value);
    // A page larger than the view can lay out (see MAX_PAGE_POINTS) is shown reduced,
    // with TooLargeText drawn over it.
    bool IsTooLarge(int index) const;
    static QString TooLargeText(int pageNumber);
    double PageWidth(int pageNumber) const;
    double PageHeight(int pageNumber) const;
    bool IsLandscape(int pageNumber) const;
    // Vertical position that brings page index's top margin to the top.
    int GetPageY(int index) const;
    int GetPageTop(int index) const;

    // Selection and search.
    void ClearSelection();
    QString GetSelectionText();
    void CopyToClipboard();
    bool Search(const QString &text, bool next, bool show);
    QString GetSearchText() const { return FListGetSearch; }
    QString ViewDataSearch(const QString &text, int page, int start, int length);
    void ShowSelection();

    // Printing: the modal print dialog, and one sheet drawn on canvas within rect
    // (device pixels) at scaleX, scaleY device pixels per point.
    void Print();
    void PrintPreview(QPainter *canvas, const QRect &rect, const TPDFPrintOptions &options, float scaleX,
                      float scaleY, bool printer);

    // Metadata.
    QString GetProperty(const QByteArray &name) const;
    QString GetProperties() const;

    // Options.
    bool AllowUserTextSelection() const { return FAllowUserTextSelection; }
    void SetAllowUserTextSelection(bool v) { FAllowUserTextSelection = v; }
    bool AllowUserPageChange() const { return FAllowUserPageChange; }
    void SetAllowUserPageChange(bool v) { FAllowUserPageChange = v; }
    bool ZoomFocus() const { return FZoomFocus; }
    void SetZoomFocus(bool v) { FZoomFocus = v; }
    bool HandTool() const { return FHandTool; }
    void SetHandTool(bool v);
    int XPosition1() const { return FXPosition; }
    void SetXPosition1(int v) { FXPosition = v; }
    int YPosition1() const { return FYPosition; }
    void SetYPosition1(int v) { FYPosition = v; }
    int ZPosition1() const { return FZPosition; }
    void SetZPosition1(int v) { FZPosition = v; }

    // Scroll positions in pixels.
    int HorzPosition() const;
    int VertPosition() const;
    void SetHorzPosition(int v);
    void SetVertPosition(int v);

    // Pages are rasterised on a worker thread and painted as they become ready (on
    // by default); off, every paint draws its pages completely before it returns.
    bool BackgroundRendering() const { return FBackground; }
    void SetBackgroundRendering(bool on);

    // Pixels per inch of the screen the pages are laid out for.
    int PixelsPerInch() const;
    void SetPixelsPerInch(int ppi); // 0: the screen's

    // Page objects alive now (for inspection).
    const std::vector<std::unique_ptr<TPDFPage>> &Pages() const { return FPages; }
    TPDFPage *FindPage(int index) const;
    TPDFPage *GetPage(int index);
    TPDFPage *GetPageAt(QPoint pt) const;
    void ComputePageRect(TPDFPage &page) override;
    int PaintFlags() const override { return FPDF_ANNOT | (FBackground ? FPDF_BACKGROUND : 0); }

    // Mouse, keys and wheel, as the event handlers call them.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods, int x, int y, bool doubleClick = false);
    void MouseMove(Qt::KeyboardModifiers mods, int x, int y);
    void MouseUp(Qt::MouseButton button);
    // Returns whether the key was consumed.
    bool KeyDown(int key, Qt::KeyboardModifiers mods);
    bool DoMouseWheel(Qt::KeyboardModifiers mods, int wheelDelta, QPoint mousePos);

    void Invalidate();
    // Runs the layout pass now (normally done by the next paint).
    void LoadVisiblePages();

signals:
    void OnPaint();
    void OnResize();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void OnLoad();
    void SetPageCount(int value);
    void SetScrollSize();
    void ClearPages();
    void AdjustZoom();
    void ZoomStep(int delta);
    void ReshowHit();
    pdfview::ViewState View() const;
    void SetCursorShape(Qt::CursorShape shape);

    IPDFiumPtr FPDF;
    int FError = FPDF_ERR_SUCCESS;
    int FPageCount = 0;
    pdfview::DocGeometry FGeometry; // FPageSize and FTotalSize
    std::vector<bool> FTooLarge;    // pages shown reduced
    quint64 FDocSerial = 0;         // changes whenever the pages are let go
    bool FSearching = false;
    std::vector<std::unique_ptr<TPDFPage>> FPages;
    bool FReload = false;
    int FPageIndex = -1;
    float FZoom = 100;
    TZoomMode FZoomMode = pdfview::zmCustom;
    QLabel *FStatus = nullptr;
    TPDFPage *FCurPage = nullptr;
    TPDFPage *FSelPage = nullptr;
    int FSelStart = 0;
    QImage FSelBmp;
    bool FInvalide = false;
    QString FSearchText;
    int FSearchPage = 0;
    IPDFSearchTextPtr FSearch;
    QString FSPassword;
    int LastPageSearch = 0;
    bool FSelectionActive = false;
    bool FAllowUserTextSelection = true;
    bool FAllowUserPageChange = false;
    bool FZoomFocus = false;
    QString FListGetSearch;
    int Xdiff = 0;
    int Ydiff = 0;
    bool FHandTool = false;
    bool geser = false;
    int DefaultWidth = pdfview::DEFAULT_WIDTH;
    int DefaultScroll = pdfview::DEFAULT_SCROLL;
    int PagePress = 0;
    int FXPosition = 8;
    int FYPosition = 6;
    int FZPosition = 6;
    int FPixelsPerInch = 0;
    bool FDestroying = false;
    bool FBackground = true;
};
