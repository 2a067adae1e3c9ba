/*
 * Turns a byte position into a place in the block chain and hands out the run found there.
 * position_ counts from the start of the buffer, while current_ and block_offset_ name the block
 * and the offset within it; parents_ stacks the nested-buffer blocks entered on the way down.
 * Every move has to keep both views in step, so the moving functions end in i_locate, which
 * settles on a memory block or on null.
 */
#include "bas/buffer_iterator.h"

#include "bas/mem.h"

buffer_iterator::buffer_iterator(buffer* b, int32_t offset)
    : buf_(b), position_(offset < 0 ? 0 : offset), parents_(inline_parents_), capacity_(8)
{
    i_locate_from_start();
}

buffer_iterator::~buffer_iterator()
{
    if (parents_ != inline_parents_)
        mem_free(parents_);
}

bool buffer_iterator::i_push(block* parent)
{
    // The stack starts in the inline array and doubles when full, 8 to 16 to 32. Only a heap array
    // may be freed, hence the comparison with inline_parents_ here and in the destructor.
    if (depth_ == capacity_) {
        int32_t grown = capacity_ * 2;
        auto* bigger = static_cast<block**>(mem_alloc(static_cast<uint32_t>(sizeof(block*) * grown)));
        if (!bigger)
            return false;
        mem_copy(bigger, parents_, static_cast<uint32_t>(sizeof(block*) * depth_));
        if (parents_ != inline_parents_)
            mem_free(parents_);
        parents_ = bigger;
        capacity_ = grown;
    }
    parents_[depth_++] = parent;
    return true;
}

void buffer_iterator::i_locate_from_start()
{
    if (!buf_) {
        position_ = 0;
        current_ = nullptr;
        return;
    }
    if (position_ > buf_->length())
        position_ = buf_->length();
    block_offset_ = buf_->head_offset() + position_;
    current_ = buf_->first();
    depth_ = 0;
    i_locate();
}

// Finds the memory block holding the byte at the position, starting from
// current_ with block_offset_ counted from its begin.
void buffer_iterator::i_locate()
{
    if (!buf_)
        return;
    if (position_ >= buf_->length()) {
        // the end: nothing to hand out (also when blocks follow the counted
        // length, as a nested buffer that grew after nesting)
        current_ = nullptr;
        return;
    }
    for (;;) {
        while (!current_) {
            if (depth_ == 0)
                return;
            // The nested chain is used up, so the walk goes on with the block after the one that
            // held it. That may be null too, when the parent was the last in its own chain, so the
            // loop climbs further.
            current_ = parents_[--depth_]->next;
        }
        int32_t len = current_->length();
        // Strictly less, so empty blocks are skipped and a run handed out is never empty. With
        // blocks of 10 and 20 bytes, position 14 fails 14 < 10, becomes offset 4 and stops in the
        // second block.
        if (block_offset_ < len) {
            if (current_->kind == block::k_buffer) {
                auto* nested = static_cast<buffer*>(current_->data);
                // Without the parent on the stack there is no way back up, so the place is dropped
                // and peek_data hands out null.
                if (!i_push(current_)) {
                    current_ = nullptr;
                    depth_ = 0;
                    return;
                }
                block_offset_ += current_->begin + nested->head_offset();
                current_ = nested->first();
                continue;
            }
            return;
        }
        block_offset_ -= len;
        current_ = current_->next;
    }
}

void buffer_iterator::peek_data(void** data, int32_t* n)
{
    void* p = nullptr;
    int32_t len = 0;
    if (current_ && buf_ && position_ < buf_->length()) {
        p = static_cast<unsigned char*>(current_->data) + current_->begin + block_offset_;
        len = current_->length() - block_offset_;
        if (len > buf_->length() - position_)
            len = buf_->length() - position_;
    }
    if (data)
        *data = p;
    if (n)
        *n = len;
}

void buffer_iterator::advance(int32_t n)
{
    if (!buf_)
        return;
    // Added in 64 bits, since position_ + n can pass the int32_t range before it is clamped.
    int64_t target = static_cast<int64_t>(position_) + n;
    if (target < 0)
        target = 0;
    if (target > buf_->length())
        target = buf_->length();
    int32_t step = static_cast<int32_t>(target - position_);
    position_ = static_cast<int32_t>(target);
    // Blocks link forward only, so a step back searches again from the first block. So does a move
    // made when there is no current block, as after reaching the end.
    if (step < 0 || !current_ || block_offset_ + step < 0) {
        i_locate_from_start();
        return;
    }
    block_offset_ += step;
    i_locate();
}

bool buffer_iterator::is_end_of_buffer() const
{
    return !buf_ || position_ >= buf_->length();
}
