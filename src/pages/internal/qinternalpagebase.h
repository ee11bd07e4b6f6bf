#pragma once
// The "Internal" tab container of debug mode, holding the internal upgrade
// page.

#include "pages/qpagetemplate.h"

class qInternalPage;

class qInternalPageBase : public qPageTemplate {
    Q_OBJECT
public:
    static constexpr int kKind = 27;

    explicit qInternalPageBase(QWidget* parent = nullptr, int helpWidth = 0, int helpOnRight = 0, int kind = kKind);
    /// The container alone, for tests of the framework.
    struct WithoutContentPages {};
    explicit qInternalPageBase(WithoutContentPages, QWidget* parent = nullptr, int helpWidth = 0, int helpOnRight = 0,
                               int kind = kKind);

    /// Entering shows the sub-page chosen last (the first one the first time).
    void enterPage() override;
    void leavePage() override;
    void loadPage() override;
    void clearPage() override;

    qInternalPage* internalPage() const { return m_internalPage; }

private:
    void build(bool withContentPages);

    qInternalPage* m_internalPage = nullptr;
};
