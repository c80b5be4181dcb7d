// The rendering library: one header per area under orzo/.
#pragma once
#include "orzo/timer.h"  // the microsecond clock and the fixed-step update timer
#include "orzo/camera.h"  // camera, view and projection matrices, 3D vectors, GPU packers
#include "orzo/memory.h"  // the TLSF allocator, linear arenas, bucket arrays
#include "orzo/objects.h"  // struct-type words, handles, resource stores, orzo_vector
#include "orzo/log.h"  // log file and console, reports, orzo_Hash, whole-file reads
#include "orzo/device.h"  // the device builder and the device
#include "orzo/buffers.h"  // GPU memory pools, pool settings and buffers
#include "orzo/window.h"  // the host window (GLFW) and the swapchain size callback
#include "orzo/shaders.h"  // shaders, the shader cache, set layouts and pipeline layouts
#include "orzo/bindless.h"  // the global descriptor set and bindless indexes
#include "orzo/images.h"  // images, samplers, bitmaps, image collections and atlas regions
#include "orzo/commands.h"  // command lists, immediate command buffers, execution timelines
#include "orzo/frame_graph.h"  // frame graphs: building, compiling, the cache
#include "orzo/release.h"  // orzo_UpdateDevice (deferred releases) and memory reports
#include "orzo/context.h"  // the rendering context and the frame lifecycle
#include "orzo/pipelines.h"  // pipeline templates, pipelines by render state, computes
#include "orzo/layers.h"  // instance layers, mesh layers and meshes
#include "orzo/text.h"  // growable zero-terminated texts
#include "orzo/emberloom_upload.h"  // the runtime upload layer: particles drawn from stages
