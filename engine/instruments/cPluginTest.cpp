/*
 * Builds the test plugin: a single test component with the thru effect kind.
 */
#include "instruments/cPluginTest.h"

#include "effects/cDspEffectClass.h"
#include "instruments/cPluginComponentTest.h"

void cPluginTest::createComponents()
{
    addComponent(new cPluginComponentTest());
    addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindThru));
}
