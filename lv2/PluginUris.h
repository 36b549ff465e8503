/*
 * Holds the URIDs the plugin compares against, mapped from their URIs by the host's map feature
 * once, in the constructor. After that, atom types, patch keys and the plugin's own song and state
 * keys are checked as plain integers. These cover the LV2 atom, MIDI, patch and time URIs plus the
 * three URIs the plugin defines for itself.
 */
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "lv2/KettlePlugin.h"

namespace kettle::lv2 {

// The URIDs the plugin reads and writes, mapped once when it is made.
struct PluginUris {
    // map must be non-null and valid. Under the LV2 URID rules the same URI always maps to the
    // same URID, so these values stay valid for the plugin's lifetime.
    explicit PluginUris(const LV2_URID_Map* map)
        : atomPath(map->map(map->handle, LV2_ATOM__Path)),
          atomChunk(map->map(map->handle, LV2_ATOM__Chunk)),
          atomFloat(map->map(map->handle, LV2_ATOM__Float)),
          atomObject(map->map(map->handle, LV2_ATOM__Object)),
          atomURID(map->map(map->handle, LV2_ATOM__URID)),
          atomBlank(map->map(map->handle, LV2_ATOM__Blank)),
          midiEvent(map->map(map->handle, LV2_MIDI__MidiEvent)),
          patchSet(map->map(map->handle, LV2_PATCH__Set)),
          patchProperty(map->map(map->handle, LV2_PATCH__property)),
          patchValue(map->map(map->handle, LV2_PATCH__value)),
          timePosition(map->map(map->handle, LV2_TIME__Position)),
          timeSpeed(map->map(map->handle, LV2_TIME__speed)),
          song(map->map(map->handle, songParameterUri)),
          songImage(map->map(map->handle, songImageKeyUri)),
          sampleImage(map->map(map->handle, sampleImageKeyUri)) {}

    // The fields are declared in the constructor's order; members initialize in declaration order,
    // and keeping the two lists in step keeps that clear.
    LV2_URID atomPath, atomChunk, atomFloat, atomObject, atomURID, atomBlank, midiEvent, patchSet, patchProperty, patchValue,
        timePosition, timeSpeed, song, songImage, sampleImage;
};

}  // namespace kettle::lv2
