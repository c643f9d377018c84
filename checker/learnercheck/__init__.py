"""./check, which checks a learner's programs against the collection's cases."""
