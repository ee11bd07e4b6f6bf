#pragma once
// The "Info" tab container, holding the info page. The help view of this tab
// takes no room, so hover help only shows tips.

#include "pages/qpagetemplate.h"

class qInfoPage;

class qInfoPageBase : public qPageTemplate {
    Q_OBJECT
public:
    static constexpr int kKind = 25;

    explicit qInfoPageBase(QWidget* parent = nullptr, int helpWidth = 0, int helpOnRight = 0, int kind = kKind);
    /// The container alone, for tests of the framework.
    struct WithoutContentPages {};
    explicit qInfoPageBase(WithoutContentPages, QWidget* parent = nullptr, int helpWidth = 0, int helpOnRight = 0,
                           int kind = kKind);

    /// Adds a content page and puts its help keys under the hover tips.
    void addSubPage(qPageTemplate* page);

    /// The first sub-page is shown anew on every entry.
    void enterPage() override;
    void leavePage() override;
    void loadPage() override;
    void clearPage() override {}

    qInfoPage* infoPage() const { return m_infoPage; }

private:
    void build(bool withContentPages);

    qInfoPage* m_infoPage = nullptr;
};
