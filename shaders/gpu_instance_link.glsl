// The link of a GPU sprite instance to its particle's instance of the last
// output, written as the CPU sprite output writes it, so that the sprite
// shaders move GPU sprites between two outputs as they move CPU sprites.
//
// The stage keeps a snapshot of each GPU emitter at every fetch (emitter
// record flag 0x1): the emitter's first instance then, and the particles
// retired and spawned since. The ring retires its oldest particles first, so
// after the last tick the booked particles at ring offsets below
// live - spawned were booked at the last fetch too, each then at its offset
// plus the retired count. Newer particles, and every particle without a
// snapshot, link to themselves without the continuity bit: they are drawn
// where they are.
//
// Needs emitter_word and tick_word of the GPU particle shader.

const uint EF_SNAPSHOT = 0x1u;
const uint E_FIRST_INSTANCE_AT_FETCH = 10u;
const uint E_RETIRED_SINCE_FETCH = 11u;
const uint E_SPAWNED_SINCE_FETCH = 12u;

const uint LINK_INDEX = 0x0FFFFFFFu;
const uint IMAGE_CONTINUITY = 0x8000u;

// x: the link word; y: the continuity bit of the image word.
uvec2 instance_link(uint index) {
    uvec2 own = uvec2(index & LINK_INDEX, 0u);
    if ((emitter_word(E_FLAGS) & EF_SNAPSHOT) == 0u) return own;
    uint first = emitter_word(E_FIRST_INSTANCE);
    if (index < first) return own;
    uint offset = index - first;
    uint last = emitter_word(E_FIRST_TICK) + emitter_word(E_TICK_COUNT) - 1u;
    uint live = tick_word(last, T_LIVE);
    uint spawned = emitter_word(E_SPAWNED_SINCE_FETCH);
    uint kept = live > spawned ? live - spawned : 0u;
    if (offset >= kept) return own;
    uint previous = emitter_word(E_FIRST_INSTANCE_AT_FETCH) + offset + emitter_word(E_RETIRED_SINCE_FETCH);
    return uvec2(previous & LINK_INDEX, IMAGE_CONTINUITY);
}
