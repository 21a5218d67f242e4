#pragma once
// An open TSyncCom on the fake driver with a link and a recording trace.
#include "link/Enlace.h"
#include "platform/Exception.h"
#include "support/FakeDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plcmon::link {

class TrazaGrabada : public ITraza {
public:
    void Registrar(const RegistroTraza& registro) override { registros.push_back(registro); }
    std::vector<RegistroTraza> registros;
};

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        com.Abrir();
        driver.ClearRecords();
    }

    // The message `f` raised, or "" when it raised nothing.
    template <typename F> static std::string Mensaje(F&& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return {};
    }

    testsupport::FakeDriver driver;
    serial::TSyncCom com{nullptr, driver};
    TrazaGrabada traza;
    TEnlace enlace{com, &traza};
};

} // namespace plcmon::link
