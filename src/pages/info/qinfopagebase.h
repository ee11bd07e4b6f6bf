#pragma once
// The "Info" tab container. Its content page joins in its own part; the help
// view of this tab takes no room, so hover help only shows tips.

#include "pages/qpagetemplate.h"

class qInfoPageBase : public qPageTemplate {
    Q_OBJECT
public:
    static constexpr int kKind = 25;

    explicit qInfoPageBase(QWidget* parent = nullptr, int helpWidth = 0, int helpOnRight = 0, int kind = kKind);

    /// Adds a content page and puts its help keys under the hover tips.
    void addSubPage(qPageTemplate* page);

    /// The first sub-page is shown anew on every entry.
    void enterPage() override;
    void leavePage() override;
    void loadPage() override;
    void clearPage() override {}
};
