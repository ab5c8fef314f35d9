# A guest with one failed check: the runner must report the case as failed.
pass first
fail second "failed on purpose"
