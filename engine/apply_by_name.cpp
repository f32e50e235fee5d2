// apply_by_name
