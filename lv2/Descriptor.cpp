// The entry point hosts look up: the plugin's descriptor and its worker and
// state interfaces, each a thin call into KettlePlugin.
#include <cstring>

#include "lv2/KettlePlugin.h"

namespace {

using kettle::lv2::KettlePlugin;

// The handle is the KettlePlugin that instantiate returned.
KettlePlugin* self(LV2_Handle instance) { return static_cast<KettlePlugin*>(instance); }

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundlePath, const LV2_Feature* const* features) {
    // A null result from create tells the host the plugin could not be instantiated.
    return KettlePlugin::create(rate, bundlePath, features);
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) { self(instance)->connect(port, data); }
void activate(LV2_Handle instance) { self(instance)->activate(); }
void run(LV2_Handle instance, uint32_t frames) { self(instance)->run(frames); }
// Nothing is kept across deactivation; activate resets the queues and counters itself.
void deactivate(LV2_Handle) {}
// Deleting the instance releases its synth and any pending song.
void cleanup(LV2_Handle instance) { delete self(instance); }

LV2_Worker_Status work(LV2_Handle instance, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                       uint32_t size, const void* data) {
    return self(instance)->work(respond, handle, size, data);
}

LV2_Worker_Status workResponse(LV2_Handle instance, uint32_t size, const void* data) {
    return self(instance)->workResponse(size, data);
}

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const* features) {
    return self(instance)->save(store, handle, features);
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const* features) {
    return self(instance)->restore(retrieve, handle, features);
}

const void* extensionData(const char* uri) {
    // The worker interface has no end_run hook, and the interfaces are built once and shared by
    // all instances.
    static const LV2_Worker_Interface worker{work, workResponse, nullptr};
    static const LV2_State_Interface state{save, restore};
    if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &worker;
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
    // Any other extension URI is unsupported.
    return nullptr;
}

const LV2_Descriptor descriptor{kettle::lv2::pluginUri, instantiate, connectPort, activate, run,
                                deactivate,             cleanup,     extensionData};

}  // namespace

// The library holds one plugin, so only index 0 has a descriptor.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &descriptor : nullptr;
}
