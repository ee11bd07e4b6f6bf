#pragma once
// The "Upgrade" tab container, holding the upgrade page.

#include "pages/qpagetemplate.h"

class qUpgradePage;

class qUpgradePageBase : public qPageTemplate {
    Q_OBJECT
public:
    static constexpr int kKind = 25;

    explicit qUpgradePageBase(QWidget* parent = nullptr, int helpWidth = 0, int helpOnRight = 0, int kind = kKind);
    /// The container alone, for tests of the framework.
    struct WithoutContentPages {};
    explicit qUpgradePageBase(WithoutContentPages, QWidget* parent = nullptr, int helpWidth = 0, int helpOnRight = 0,
                              int kind = kKind);

    /// The first sub-page is shown anew on every entry.
    void enterPage() override;
    void leavePage() override;
    void loadPage() override;
    void clearPage() override {}

    qUpgradePage* upgradePage() const { return m_upgradePage; }

private:
    void build(bool withContentPages);

    qUpgradePage* m_upgradePage = nullptr;
};
