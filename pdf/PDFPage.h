#pragma once
// One page of the open document as the view works with it: the library's page,
// its rectangle on screen, its text layer, its selection and its visibility age.

#include "PDFium.h"

#include <QImage>
#include <QRect>

#include <vector>

class QPainter;

class TPDFPage;

// What a page needs from the view that owns it.
class TPDFPageHost {
public:
    virtual ~TPDFPageHost() = default;
    // Recomputes Rect of a page that the last layout pass did not place.
    virtual void ComputePageRect(TPDFPage &page) = 0;
    // Render flags for painting pages on screen.
    virtual int PaintFlags() const { return FPDF_ANNOT; }
};

class TPDFPage {
public:
    TPDFPageHost *Frame = nullptr; // not owning
    int Index = 0;
    IPDFPagePtr Handle;
    double Top = 0;
    QRect Rect;
    IPDFTextPtr Text;
    bool NoText = false;
    // 1 when the last layout pass placed the page on screen, then one less per pass.
    int Visible = 0;
    int SelStart = 0;
    int SelStop = 0;
    std::vector<TRectD> Selection; // page space
    bool HasWidgets = false;

    // Characters of the selection: first index and count (count 0 when none).
    int SelFirst() const { return SelStart < SelStop ? SelStart : SelStop; }
    int SelLength() const { return SelStart < SelStop ? SelStop - SelStart : SelStart - SelStop; }

    void CheckWidgets();
    bool HasText();
    // Character at or within distance points of the client point (x, y); -1 when none.
    int CharIndex(int x, int y, int distance);
    int CharCount();
    IPDFSearchTextPtr Search(const QString &text, int start);
    bool Select(int start);
    bool SelectTo(int stop);
    bool ClearSelection();
    // Unites the selection's screen rectangle into rect; false without a selection.
    bool GetSelectRange(QRect &rect);
    // Selected characters as text.
    QString SelectedText();
    void Paint(QPainter *dc);
    // Draws the selection over the page: the top-left 100 x 50 pixels of bmp,
    // stretched over every selection rectangle that meets client, at alpha/255.
    void DrawSelection(QPainter *dc, const QImage &bmp, int alpha, const QRect &client);

private:
    QRect DeviceRect(const TRectD &r) const;
};
