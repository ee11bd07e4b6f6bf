#pragma once
// The "Basic" tab container: the gimbal page and, in debug mode, the
// calibration page, beside a help view that follows the mouse.

#include "pages/qpagetemplate.h"

class qBasicPageBase : public qPageTemplate {
    Q_OBJECT
public:
    static constexpr int kKind = 19;
    static constexpr int kHelpWidth = 240;

    /// The "Basic" tab: the gimbal page and, in debug mode, the calibration
    /// page, the first of them shown.
    explicit qBasicPageBase(QWidget* parent = nullptr, int helpWidth = kHelpWidth, int helpOnRight = 0,
                            int kind = kKind);

    /// A container of the same make without its content pages, for pages
    /// that are not the product's (framework tests, sample renderings).
    struct WithoutContentPages {};
    explicit qBasicPageBase(WithoutContentPages, QWidget* parent = nullptr, int helpWidth = kHelpWidth,
                            int helpOnRight = 0, int kind = kKind);

    /// Adds a content page and puts its help keys under the hover help.
    void addSubPage(qPageTemplate* page);

    void enterPage() override;
    void leavePage() override;
    void loadPage() override;
    void clearPage() override;

public slots:
    void slotAddPage(int index);
    void slotDelPage(int index);
    void slot_showNextPage();
    void slot_showPreviousPage();
    void slot_showFirstPage();

private:
    void build(bool withContentPages);
};
