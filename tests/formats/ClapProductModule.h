#pragma once

// The product's CLAP file as a test program shares it: the real data folders are held before
// the module loads (banks load inside the first activate), and after every instance is gone the
// module is deinitialised and unloaded, then what the fixture created is removed. Needs
// Q7R_CLAP_PRODUCT_MODULE, the path of the built file.
#include <memory>

#include <gtest/gtest.h>

#include "ClapTestHost.h"
#include "RealDataFolders.h"

namespace clapProduct
{
inline std::unique_ptr<realdata::RealDataFolders>& dataFolders()
{
    static std::unique_ptr<realdata::RealDataFolders> data = std::make_unique<realdata::RealDataFolders>();
    return data;
}

inline clapTest::LoadedModule& module()
{
    dataFolders();
    static clapTest::LoadedModule m(Q7R_CLAP_PRODUCT_MODULE);
    return m;
}

class UnloadModule final : public ::testing::Environment
{
public:
    void TearDown() override
    {
        module().unload();
        dataFolders().reset();
    }
};
inline const ::testing::Environment* const g_unload = ::testing::AddGlobalTestEnvironment(new UnloadModule);
}
