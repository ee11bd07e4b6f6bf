// The resource catalogue exists for the whole test run, as it does for the
// program (start-up creates and loads it before any page).
#include "ui/qresources.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
class CatalogueEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_resources = std::make_unique<qResources>();
        m_resources->load();
    }
    void TearDown() override { m_resources.reset(); }

private:
    std::unique_ptr<qResources> m_resources;
};

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new CatalogueEnvironment);
} // namespace
