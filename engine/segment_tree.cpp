// segment_tree
